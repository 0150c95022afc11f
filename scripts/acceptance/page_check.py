#!/usr/bin/env python3
"""Acceptance check, kept apart from the test command: `zorp serve` under
the attacks a local process can make, and the musician's main flow, on a
folder of songs never seen by the tests.

Starts `zorp serve --port 0` (the tool named by --zorp, default
build/bin/zorp), then:

- for every .mid/.midi/.kar file under FOLDER (at most --songs of them):
  lists it, converts it with --chain and a fixed seed and checks that the
  download is byte for byte what `zorp convert` writes with the same seed,
  and renders it before and after (when a SoundFont is installed);
- while slow clients trickle their headers and bodies (24 connections, a
  byte every 3 s), a musician's listing and conversion are still answered
  in time;
- malformed and hostile requests get their own answers at once: a second
  Host or Origin header, a cross-site Origin, a foreign Host (DNS
  rebinding), Content-Length -1, a form-encoded upload, GET on a POST
  endpoint, a path that climbs out of the page, a million settings.

    python3 scripts/acceptance/page_check.py ~/midi-corpus

Prints a line per failed check, then a summary. Exit status: 0 when every
check passes, 1 otherwise, 2 for bad usage.
"""

from __future__ import annotations

import argparse
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from base64 import b64decode
from pathlib import Path

SUFFIXES = {".mid", ".midi", ".kar"}
SEED = 7


class Server:
    """`zorp serve --port 0`, stopped on exit."""

    def __init__(self, zorp: str):
        self.process = subprocess.Popen([zorp, "serve", "--port", "0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"http://([\d.]+):(\d+)/", line)
        if not found:
            self.stop()
            sys.exit(f"page_check: zorp serve did not start: {line.strip()}")
        self.host, self.port = found.group(1), int(found.group(2))

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()

    @property
    def address(self) -> str:
        return f"{self.host}:{self.port}"

    def request(self, method: str, path: str, body: bytes | None = None, headers: dict | None = None,
                timeout: float = 60) -> tuple[int, dict, bytes]:
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read()
        finally:
            connection.close()

    def raw(self, text: str, timeout: float = 5) -> tuple[int, str]:
        """Sends `text` as it is; the status and the answer's start."""
        with socket.create_connection((self.host, self.port), timeout=timeout) as s:
            s.sendall(text.encode("latin-1"))
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    part = s.recv(65536)
                    if not part:
                        break
                    data += part
            except socket.timeout:
                pass
        head = data.decode("latin-1", "replace")
        found = re.match(r"HTTP/1\.[01] (\d+)", head)
        return (int(found.group(1)) if found else 0), head[:400]


def multipart(song: bytes, request: dict) -> tuple[bytes, str]:
    boundary = uuid.uuid4().hex
    parts = [
        (f'--{boundary}\r\nContent-Disposition: form-data; name="song"; filename="song.mid"\r\n'
         "Content-Type: audio/midi\r\n\r\n").encode() + song + b"\r\n",
        (f'--{boundary}\r\nContent-Disposition: form-data; name="request"\r\n'
         "Content-Type: application/json\r\n\r\n").encode() + json.dumps(request).encode() + b"\r\n",
        f"--{boundary}--\r\n".encode(),
    ]
    return b"".join(parts), f"multipart/form-data; boundary={boundary}"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok: bool, what: str) -> bool:
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {what}", flush=True)
        return ok


def main_flow(server: Server, zorp: str, song: Path, chain: str, rendering: bool, checks: Checks) -> None:
    data = song.read_bytes()
    name = song.name
    status, _, body = server.request("POST", f"/api/song?name={name}", data, {"Content-Type": "audio/midi"})
    if status != 200:
        # A file the page refuses must be one the tool refuses too.
        refused = subprocess.run([zorp, "dump", str(song)], capture_output=True).returncode != 0
        checks.check(refused, f"{song}: the page refused it ({status}) but the tool reads it")
        return
    listing = json.loads(body)
    checks.check(isinstance(listing.get("tracks"), list), f"{song}: the listing has no tracks")
    form, kind = multipart(data, {"convert": chain.split(","), "seed": SEED})
    status, _, body = server.request("POST", "/api/convert", form, {"Content-Type": kind})
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "out.mid"
        tool = subprocess.run([zorp, "convert", str(song), str(out), "-c", chain, "--seed", str(SEED), "-q"],
                              capture_output=True, text=True)
        if status != 200:
            checks.check(tool.returncode != 0, f"{song}: the page refused the conversion ({status}) but the tool "
                                               "converts it")
            return
        answer = json.loads(body)
        checks.check(tool.returncode == 0 and b64decode(answer["bytes"]) == out.read_bytes(),
                     f"{song}: the download differs from zorp convert's output")
        if rendering:
            for which, midi in (("before", data), ("after", b64decode(answer["bytes"]))):
                status, headers, audio = server.request("POST", f"/api/render?name={name}", midi,
                                                        {"Content-Type": "audio/midi"}, timeout=120)
                checks.check(status == 200 and audio[:4] == b"fLaC",
                             f"{song}: rendering {which} gave {status} {audio[:80]!r}")


def slow_clients(server: Server, song: bytes, checks: Checks) -> None:
    stop = threading.Event()
    sockets = []
    for i in range(24):
        s = socket.create_connection((server.host, server.port))
        if i % 2:
            s.sendall(f"POST /api/song HTTP/1.1\r\nHost: {server.address}\r\nContent-Length: 100000\r\n\r\n".encode())
        sockets.append(s)

    def trickle():
        while not stop.wait(3):
            for s in sockets:
                try:
                    s.sendall(b"x")
                except OSError:
                    pass

    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    time.sleep(1)
    start = time.monotonic()
    status, _, _ = server.request("GET", "/api/converters", timeout=30)
    form, kind = multipart(song, {"convert": ["quantizer"], "seed": SEED})
    converted, _, _ = server.request("POST", "/api/convert", form, {"Content-Type": kind}, timeout=30)
    took = time.monotonic() - start
    checks.check(status == 200 and converted == 200 and took < 5,
                 f"slow clients: a musician's requests took {took:.1f} s ({status}, {converted})")
    stop.set()
    thread.join()
    for s in sockets:
        s.close()


def hostile_requests(server: Server, checks: Checks) -> None:
    h = f"Host: {server.address}\r\n"
    cases = [
        ("a second Host header", f"GET /api/converters HTTP/1.1\r\n{h}Host: evil.example\r\n\r\n", {400}),
        ("a second Origin header", f"GET /api/converters HTTP/1.1\r\n{h}Origin: http://{server.address}\r\n"
                                   "Origin: http://evil.example\r\n\r\n", {400}),
        ("a cross-site Origin", f"POST /api/song HTTP/1.1\r\n{h}Origin: http://evil.example\r\n"
                                "Content-Length: 0\r\n\r\n", {403}),
        ("a foreign Host (DNS rebinding)", "GET /api/converters HTTP/1.1\r\nHost: evil.example\r\n\r\n", {403, 421}),
        ("Content-Length -1", f"POST /api/song HTTP/1.1\r\n{h}Content-Length: -1\r\n\r\n", {400}),
        ("a form-encoded upload", f"POST /api/song HTTP/1.1\r\n{h}Content-Type: application/x-www-form-urlencoded"
                                  "\r\nContent-Length: 43000\r\n\r\n", {415}),
        ("GET on a POST endpoint", f"GET /api/convert HTTP/1.1\r\n{h}\r\n", {405}),
        ("a path out of the page", f"GET /../../../../etc/passwd HTTP/1.1\r\n{h}\r\n", {400, 403, 404}),
    ]
    for what, text, statuses in cases:
        start = time.monotonic()
        status, head = server.raw(text)
        took = time.monotonic() - start
        checks.check(status in statuses and took < 2 and "root:" not in head,
                     f"{what}: answered {status} in {took:.1f} s, wanted {sorted(statuses)}: {head[:120]!r}")
    many = json.dumps({"convert": ["quantizer"], "settings": ["quantizer.startGrid=3"] * 1_000_000}).encode()
    start = time.monotonic()
    status, _, _ = server.request("POST", "/api/preset/write", many, {"Content-Type": "application/json"})
    checks.check(status in (400, 413) and time.monotonic() - start < 10,
                 f"a million settings: answered {status} after {time.monotonic() - start:.1f} s")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=Path)
    parser.add_argument("--zorp", default="build/bin/zorp")
    parser.add_argument("--chain", default="quantizer,roller")
    parser.add_argument("--songs", type=int, default=50, help="at most this many songs (default 50)")
    args = parser.parse_args()
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    if not os.access(args.zorp, os.X_OK):
        parser.error(f"{args.zorp} is not the zorp tool (build it, or give --zorp)")
    songs = sorted(p for p in args.folder.rglob("*") if p.suffix.lower() in SUFFIXES and p.is_file())[:args.songs]
    if not songs:
        parser.error(f"no MIDI files under {args.folder}")
    server = Server(args.zorp)
    checks = Checks()
    try:
        _, _, body = server.request("GET", "/api/soundfont")
        rendering = json.loads(body).get("soundFont") is not None
        if not rendering:
            print("no SoundFont installed: renders are not checked")
        for song in songs:
            main_flow(server, args.zorp, song, args.chain, rendering, checks)
        slow_clients(server, songs[0].read_bytes(), checks)
        hostile_requests(server, checks)
        checks.check(server.request("GET", "/api/converters")[0] == 200, "the server no longer answers")
    finally:
        server.stop()
    print(f"page_check: {len(songs)} songs, {checks.passed} checks passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
