"""Test certificates made with the openssl command line at test time: a
private CA and a server certificate it signs, for local HTTPS peers. Nothing
made here is ever committed; callers pass a temporary directory."""
import os
import subprocess


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _key(name, kind, cwd):
    if kind == "rsa":
        _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name, cwd=cwd)
    else:
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name, cwd=cwd)


def make_certs(directory, hosts=("localhost",), ips=("127.0.0.1", "::1"), kind="ec"):
    """Writes ca.pem, ca.key, server.pem, server.key into `directory` and
    returns their paths as a dict (keys ca, ca_key, cert, key). `kind` is
    "ec" (P-256) or "rsa" (2048 bits)."""
    os.makedirs(directory, exist_ok=True)
    d = directory
    _key("ca.key", kind, d)
    _openssl("req", "-x509", "-new", "-key", "ca.key", "-sha256", "-days", "2", "-subj", "/CN=vt test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", "ca.pem", cwd=d)
    _key("server.key", kind, d)
    _openssl("req", "-new", "-key", "server.key", "-subj", "/CN=%s" % hosts[0], "-out", "server.csr", cwd=d)
    san = ",".join(["DNS:%s" % h for h in hosts] + ["IP:%s" % i for i in ips])
    with open(os.path.join(d, "server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % san)
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-sha256", "-extfile", "server.ext", "-out", "server.pem", cwd=d)
    return {"ca": os.path.join(d, "ca.pem"), "ca_key": os.path.join(d, "ca.key"),
            "cert": os.path.join(d, "server.pem"), "key": os.path.join(d, "server.key")}
