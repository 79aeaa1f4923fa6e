"""Certificates for the TLS tests, made with the `openssl` command line at
test time in a temporary directory (nothing here is ever committed).

    pki = make_pki(directory)
    pki.ca            the test root (PEM file), to trust through VT_CA_BUNDLE
    pki.leaf          "localhost", issued by the root
    pki.ec_leaf       "localhost", issued by the root, with a P-256 key
    pki.wrong_name    "wrong.example", issued by the root
    pki.expired       "localhost", issued by the root, expired in 2021
    pki.self_signed   "localhost", self-signed, not a CA
    pki.by_self_signed "localhost", P-256 key, signed with the key of
                      self_signed, which is no CA and so may vouch for no one
    pki.ec_self_signed "localhost", self-signed with a P-256 key
    pki.key / pki.ec_key   the private keys of those server certificates

`pin_of(cert)` computes a server pin independently of the client: SHA-256
over the key type byte followed by the RSA modulus and exponent (unsigned
big-endian, no leading zero) or by the EC curve number and public point.
"""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile

_DAYS = "30"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Pki:
    def __init__(self, directory):
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)


def _ext_file(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def make_pki(directory):
    """Creates the whole set in `directory` (which must exist); returns a Pki."""
    d = directory
    pki = Pki(d)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", _DAYS, "-subj", "/CN=vt test root",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "server.key", cwd=d)
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "server-ec.key",
             cwd=d)

    def issue(name, dns, extra=(), key="server.key", issuer=("ca.pem", "ca.key"), subject=None):
        ext = _ext_file(d, name + ".ext",
                        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n" % dns)
        _openssl("req", "-new", "-key", key, "-out", name + ".csr", "-subj", subject or "/CN=" + dns, cwd=d)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", issuer[0], "-CAkey", issuer[1],
                 "-CAcreateserial", "-out", name + ".pem", "-extfile", ext, *extra, cwd=d)

    issue("leaf", "localhost", ("-days", _DAYS))
    issue("ec-leaf", "localhost", ("-days", _DAYS), key="server-ec.key")
    issue("wrong-name", "wrong.example", ("-days", _DAYS))
    _expired(d)
    for name, key in (("self-signed", "server.key"), ("ec-self-signed", "server-ec.key")):
        _openssl("req", "-x509", "-new", "-key", key, "-out", name + ".pem", "-days", _DAYS,
                 "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                 "-addext", "basicConstraints=CA:FALSE", cwd=d)
    # Its own key differs from the signer's, so it cannot pass for the
    # signer's certificate itself.
    issue("by-self-signed", "localhost", ("-days", _DAYS), key="server-ec.key",
          issuer=("self-signed.pem", "server.key"), subject="/CN=localhost/O=signed by a non-CA")

    # A root that signed nothing here: a bundle of it trusts none of the
    # peers above, the way a bundle for some other network would.
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", "stranger-ca.key", "-out", "stranger-ca.pem", "-days", _DAYS,
             "-subj", "/CN=vt unrelated root", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)

    pki.ca = pki.path("ca.pem")
    pki.stranger = pki.path("stranger-ca.pem")
    pki.leaf = pki.path("leaf.pem")
    pki.ec_leaf = pki.path("ec-leaf.pem")
    pki.wrong_name = pki.path("wrong-name.pem")
    pki.expired = pki.path("expired.pem")
    pki.self_signed = pki.path("self-signed.pem")
    pki.ec_self_signed = pki.path("ec-self-signed.pem")
    pki.by_self_signed = pki.path("by-self-signed.pem")
    pki.key = pki.path("server.key")
    pki.ec_key = pki.path("server-ec.key")
    return pki


def _expired(d):
    """A "localhost" certificate whose validity ended in 2021: `openssl ca`
    is the one command of this OpenSSL that takes explicit dates."""
    os.makedirs(os.path.join(d, "ca-db"), exist_ok=True)
    open(os.path.join(d, "ca-db", "index.txt"), "w").close()
    with open(os.path.join(d, "ca-db", "serial"), "w") as f:
        f.write("1000\n")
    conf = _ext_file(d, "ca.cnf", """
[ca]
default_ca = test_ca
[test_ca]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = server
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
""")
    _openssl("req", "-new", "-key", "server.key", "-out", "expired.csr", "-subj", "/CN=localhost", cwd=d)
    _openssl("ca", "-batch", "-config", conf, "-in", "expired.csr", "-out", "expired.pem", "-notext",
             "-startdate", "20200101000000Z", "-enddate", "20210101000000Z", cwd=d)


def _key_text(cert):
    return subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-text"], check=True,
                          capture_output=True, text=True).stdout


def _hex_block(text, label):
    """The colon-separated hex bytes that follow `label` in openssl's text."""
    m = re.search(re.escape(label) + r"\s*\n((?:\s+[0-9a-f:]+\n)+)", text)
    return bytes.fromhex(re.sub(r"[\s:]", "", m.group(1)))


# TLS named-curve numbers of the curves openssl names.
_CURVES = {"prime256v1": 23, "P-256": 23, "secp384r1": 24, "P-384": 24, "secp521r1": 25, "P-521": 25}


def key_serialisation(cert):
    text = _key_text(cert)
    if "rsaEncryption" in text:
        modulus = _hex_block(text, "Modulus:").lstrip(b"\x00")
        exponent = int(re.search(r"Exponent: (\d+)", text).group(1))
        e = exponent.to_bytes((exponent.bit_length() + 7) // 8, "big")
        return b"\x01" + modulus + e
    point = _hex_block(text, "pub:")
    curve = re.search(r"(?:ASN1 OID|NIST CURVE): (\S+)", text).group(1)
    return b"\x02" + bytes([_CURVES[curve]]) + point


def pin_of(cert):
    return hashlib.sha256(key_serialisation(cert)).hexdigest()


class ModulePki:
    """The test PKI one test module shares: `make` (the module's setUpModule)
    creates it in a temporary directory, `remove` (its tearDownModule) deletes
    that; in between, attributes read through to the Pki.

        _PKI = ModulePki()
        setUpModule, tearDownModule = _PKI.make, _PKI.remove
    """

    def __init__(self):
        self._dir = None
        self._pki = None

    def make(self):
        self._dir = tempfile.mkdtemp(prefix="vt-pki-")
        self._pki = make_pki(self._dir)

    def remove(self):
        if self._dir:
            shutil.rmtree(self._dir, True)

    def __getattr__(self, name):
        return getattr(self._pki, name)
