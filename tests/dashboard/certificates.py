"""A certificate authority made for one test run, and a server certificate it signs for the
loopback addresses the test dashboard listens on. Everything is made with openssl at test time;
the keys never leave the run's private folder."""

import os
import subprocess

# The dashboard, the web application's origin, a foreign site, and the test build's release and
# accounts services: one certificate serves all.
SERVER_ADDRESSES = ("127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.5", "127.0.0.6")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class TestCertificates:
    """ca: the CA certificate (PEM); cert, key: the server's certificate chain and key."""

    def __init__(self, folder):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.folder = folder
        self.ca = os.path.join(folder, "ca.pem")
        self.cert = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")
        ca_key = os.path.join(folder, "ca.key")
        csr = os.path.join(folder, "server.csr")
        extensions = os.path.join(folder, "server.ext")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        _openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca, "-days", "2",
                 "-subj", "/CN=Quillmore e2e test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
        _openssl("req", *ec, "-keyout", self.key, "-out", csr, "-subj", "/CN=127.0.0.1", cwd=folder)
        with open(extensions, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=%s\n" % ",".join("IP:" + a for a in SERVER_ADDRESSES))
        _openssl("x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-set_serial",
                 str(int.from_bytes(os.urandom(8), "big")), "-days", "2", "-extfile", extensions,
                 "-out", self.cert, cwd=folder)

    def bundle_with(self, system_bundle, path):
        """Writes the system's CA bundle followed by the test CA to path."""
        with open(system_bundle, "rb") as f:
            system = f.read()
        with open(self.ca, "rb") as f:
            ours = f.read()
        with open(path, "wb") as f:
            f.write(system.rstrip(b"\n") + b"\n" + ours)
        return path
