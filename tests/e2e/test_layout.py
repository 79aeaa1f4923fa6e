"""The layout holds the architecture: only platform/ talks to the operating
system (no OS header outside it), and no file includes a file of a folder
above its own."""
import os
import re
import tempfile
import unittest

from harness import SOURCE_DIR

OS_HEADERS = re.compile(r'#\s*include\s*[<"](unistd\.h|fcntl\.h|sys/[^>"]+|netdb\.h|netinet/[^>"]+|'
                        r'arpa/[^>"]+|poll\.h|signal\.h|csignal|dirent\.h|pthread\.h|windows\.h|'
                        r'winsock2\.h|ws2tcpip\.h|winhttp\.h|io\.h|direct\.h|process\.h)[>"]')
CODE_DIRS = ("runtime", "mcp", "github", "http", "cgi", "store", "messaging")

# The folders from the bottom up: a file may include its own folder's files
# and those of folders below it. A sub-folder sits over its folder's own
# files (the core), in the order given.
LAYERS = ("platform", "runtime", "http", "store", "cgi", "mcp", "github", "messaging")
SUB_LAYERS = {"http": ("trust", "tls", "proxy", "ws"), "github": ("tools", "settings")}
# The program's entry point joins every subsystem.
ENTRY_POINTS = {"runtime/main.cpp"}
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer(path):
    """(folder rank, sub-folder rank) of a source path such as
    "http/tls/handshake.cpp"; None outside the layered folders."""
    parts = path.split("/")
    if parts[0] not in LAYERS:
        return None
    subs = SUB_LAYERS.get(parts[0], ())
    sub = subs.index(parts[1]) + 1 if len(parts) > 2 and parts[1] in subs else 0
    return LAYERS.index(parts[0]), sub


def upward_includes(root):
    """Every include of a file from a folder above the including file's."""
    found = []
    for top in LAYERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for f in sorted(files):
                if not f.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), root).replace(os.sep, "/")
                if path in ENTRY_POINTS:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as fh:
                    for n, line in enumerate(fh, 1):
                        m = LOCAL_INCLUDE.match(line)
                        target = layer(m.group(1)) if m else None
                        if target is not None and target > layer(path):
                            found.append("%s:%d: %s" % (path, n, line.strip()))
    return found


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

    def test_no_file_includes_a_folder_above_its_own(self):
        self.assertEqual(upward_includes(SOURCE_DIR), [])

    def test_an_upward_include_is_found(self):
        # The check itself, on a tree of two files: the HTTP core reaching up
        # into its TLS layer, and a tool reaching up into the settings page.
        with tempfile.TemporaryDirectory() as root:
            for path, text in (("http/open.cpp", '#include "http/tls/tls_session.h"\n'),
                               ("http/tls/tls_session.h", '#include "http/http.h"\n'),
                               ("github/tools/tool_repo.cpp", '#include "github/settings/settings.h"\n'),
                               ("runtime/main.cpp", '#include "github/api.h"\n')):
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            self.assertEqual(upward_includes(root), [
                'http/open.cpp:1: #include "http/tls/tls_session.h"',
                'github/tools/tool_repo.cpp:1: #include "github/settings/settings.h"'])


if __name__ == "__main__":
    unittest.main(verbosity=2)
