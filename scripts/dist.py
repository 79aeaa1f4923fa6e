#!/usr/bin/env python3
"""Writes the release files from the built programs:

  plugin_github-VERSION-linux-x86_64.tar.gz    the Linux program and the README
  plugin_github-VERSION-windows-x86_64.zip     the Windows program and the README
  plugin_github-VERSION.mcpb                   an MCP bundle holding both
  SHA256SUMS                                   the three files' SHA-256 sums

The programs are stripped on the way in. Every file in an archive carries the
time of the last commit (or SOURCE_DATE_EPOCH), so the same sources give the
same archives."""
import argparse
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

NAME = "plugin_github"


def release_time(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True,
                             check=True, text=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return int(time.time())


def stripped(program, strip_tool, workdir):
    out = os.path.join(workdir, os.path.basename(program))
    subprocess.run([strip_tool, "-o", out, program], check=True)
    with open(out, "rb") as f:
        return f.read()


def manifest(version, linux_program):
    """The bundle's manifest: the tools as the program lists them, the
    program per platform, and the settings a client asks for at install."""
    schema = json.loads(subprocess.run([linux_program, "--schema"], capture_output=True, check=True,
                                       env={"PATH": os.environ.get("PATH", "")}).stdout)
    return {
        "manifest_version": "0.3",
        "name": NAME,
        "display_name": "GitHub tools",
        "version": version,
        "description": "Read and act on GitHub: get a repository, list issues, create an issue, "
                       "get a pull request, search code.",
        "long_description": "One small native program, no runtime to install. Public reads work "
                            "without a token; creating issues needs one. Turn on read-only to keep "
                            "the assistant from writing.",
        "author": {"name": "plugin_github developers"},
        "server": {
            "type": "binary",
            "entry_point": "server/" + NAME,
            "mcp_config": {
                "command": "${__dirname}/server/" + NAME,
                "args": ["--mcp"],
                "env": {
                    "GITHUB_TOKEN": "${user_config.github_token}",
                    "GITHUB_API_BASE": "${user_config.api_base}",
                    "GITHUB_READ_ONLY": "${user_config.read_only}",
                },
                "platform_overrides": {
                    "win32": {"command": "${__dirname}/server/" + NAME + ".exe"},
                },
            },
        },
        "tools": [{"name": t["name"], "description": t["description"]} for t in schema["tools"]],
        "keywords": ["github", "issues", "pull requests", "code search"],
        "compatibility": {"platforms": ["linux", "win32"]},
        "user_config": {
            "github_token": {
                "type": "string", "title": "GitHub token", "sensitive": True, "required": False,
                "description": "A personal access token (classic or fine-grained). Leave empty for "
                               "public reads only; creating issues needs one.",
            },
            "api_base": {
                "type": "string", "title": "API base URL", "required": False,
                "description": "For GitHub Enterprise, such as https://github.example.com/api/v3. "
                               "Leave empty for https://api.github.com.",
            },
            "read_only": {
                "type": "boolean", "title": "Read-only", "required": False, "default": False,
                "description": "The assistant can read but cannot create issues.",
            },
        },
    }


def add_zip(z, name, data, mtime, executable=False):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(mtime, 315532800))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so the mode below is read
    info.external_attr = ((0o755 if executable else 0o644) | 0o100000) << 16
    z.writestr(info, data)


def write_tar_gz(path, entries, mtime):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as t:
        folder = tarfile.TarInfo(entries[0][0].split("/")[0])
        folder.type, folder.mode, folder.mtime = tarfile.DIRTYPE, 0o755, mtime
        t.addfile(folder)
        for name, data, executable in entries:
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), mtime, 0o755 if executable else 0o644
            t.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", mtime=mtime, filename="") as gz:
        gz.write(raw.getvalue())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--linux", required=True)
    ap.add_argument("--windows", required=True)
    ap.add_argument("--readme", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    mtime = release_time(source_dir)
    os.makedirs(a.out, exist_ok=True)
    with open(a.readme, "rb") as f:
        readme = f.read()
    with tempfile.TemporaryDirectory() as work:
        linux = stripped(a.linux, "strip", work)
        windows = stripped(a.windows, "x86_64-w64-mingw32-strip", work)
    files = []

    folder = "%s-%s-linux-x86_64" % (NAME, a.version)
    files.append(folder + ".tar.gz")
    write_tar_gz(os.path.join(a.out, files[-1]),
                 [(folder + "/" + NAME, linux, True), (folder + "/README.md", readme, False)], mtime)

    folder = "%s-%s-windows-x86_64" % (NAME, a.version)
    files.append(folder + ".zip")
    with zipfile.ZipFile(os.path.join(a.out, files[-1]), "w") as z:
        add_zip(z, folder + "/" + NAME + ".exe", windows, mtime, True)
        add_zip(z, folder + "/README.md", readme, mtime)

    files.append("%s-%s.mcpb" % (NAME, a.version))
    doc = json.dumps(manifest(a.version, a.linux), indent=2).encode() + b"\n"
    with zipfile.ZipFile(os.path.join(a.out, files[-1]), "w") as z:
        add_zip(z, "manifest.json", doc, mtime)
        add_zip(z, "server/" + NAME, linux, mtime, True)
        add_zip(z, "server/" + NAME + ".exe", windows, mtime, True)
        add_zip(z, "README.md", readme, mtime)

    with open(os.path.join(a.out, "SHA256SUMS"), "w") as sums:
        for name in files:
            with open(os.path.join(a.out, name), "rb") as f:
                sums.write("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    for name in files + ["SHA256SUMS"]:
        print(os.path.join(a.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
