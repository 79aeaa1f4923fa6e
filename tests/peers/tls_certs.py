"""Certificates for local HTTPS peers in the shape {ca, ca_key, cert, key}:
the "localhost" leaf of the shared test PKI (test_pki.make_pki), made with the
openssl command line at test time. Nothing made here is ever committed;
callers pass a temporary directory."""
import os

from test_pki import make_pki


def pki_paths(pki):
    return {"ca": pki.ca, "ca_key": pki.path("ca.key"), "cert": pki.leaf, "key": pki.key}


def make_certs(directory):
    """Makes the PKI in `directory` (created when missing) and returns the
    paths of the CA and of the "localhost" server certificate and key."""
    os.makedirs(directory, exist_ok=True)
    return pki_paths(make_pki(directory))
