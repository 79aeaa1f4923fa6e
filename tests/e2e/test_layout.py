"""Only platform/ talks to the operating system: no OS header outside it."""
import os
import re
import unittest

from harness import SOURCE_DIR

OS_HEADERS = re.compile(r'#\s*include\s*[<"](unistd\.h|fcntl\.h|sys/[^>"]+|netdb\.h|netinet/[^>"]+|'
                        r'arpa/[^>"]+|poll\.h|signal\.h|csignal|dirent\.h|pthread\.h|windows\.h|'
                        r'winsock2\.h|ws2tcpip\.h|io\.h|direct\.h|process\.h)[>"]')
CODE_DIRS = ("runtime", "mcp", "github", "http", "cgi", "store", "messaging")


class Layout(unittest.TestCase):
    def test_no_os_header_outside_platform(self):
        offenders = []
        for d in CODE_DIRS:
            root = os.path.join(SOURCE_DIR, d)
            for dirpath, _, files in os.walk(root):
                for f in files:
                    if not f.endswith((".h", ".cpp", ".c", ".hpp")):
                        continue
                    path = os.path.join(dirpath, f)
                    with open(path, encoding="utf-8", errors="replace") as fh:
                        for n, line in enumerate(fh, 1):
                            if OS_HEADERS.search(line):
                                offenders.append(f"{path}:{n}: {line.strip()}")
        self.assertEqual(offenders, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
