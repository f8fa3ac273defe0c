#!/usr/bin/env python3
"""Independent reader of version-2 ".encr" files (PyNaCl): decrypt_encr.py FILE PASSWORD_FILE OUT.

Prints the stored name and modification time; writes the restored bytes to OUT.
Exit status 0 on success, 2 when the file fails authentication or is malformed.
"""
import struct
import sys
import zlib

from nacl import bindings as b
from nacl import pwhash

MAGIC = b"\x89TKENC\r\n"
CHUNK = 65536 + b.crypto_secretstream_xchacha20poly1305_ABYTES


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(2)


def main():
    path, password_file, out_path = sys.argv[1:4]
    data = open(path, "rb").read()
    password = open(password_file, "rb").read().rstrip(b"\r\n")
    header = data[:60]
    if len(header) != 60 or header[:8] != MAGIC:
        fail("not a version-2 file")
    version, flags, kdf, _reserved, ops, mem_kib = struct.unpack_from("<BBBBII", header, 8)
    salt, stream_header = header[20:36], header[36:60]
    if version != 2 or kdf != 1:
        fail("unknown version or key derivation")
    key = pwhash.argon2id.kdf(32, password, salt, opslimit=ops, memlimit=mem_kib * 1024)
    state = b.crypto_secretstream_xchacha20poly1305_state()
    b.crypto_secretstream_xchacha20poly1305_init_pull(state, stream_header, key)
    plain, pos, first, final = bytearray(), 60, True, False
    while pos < len(data):
        if final:
            fail("bytes after the final chunk")
        chunk = data[pos:pos + CHUNK]
        pos += len(chunk)
        try:
            piece, tag = b.crypto_secretstream_xchacha20poly1305_pull(state, chunk, header if first else None)
        except Exception:
            fail("authentication failed")
        first = False
        final = tag == b.crypto_secretstream_xchacha20poly1305_TAG_FINAL
        plain += piece
    if not final:
        fail("cut short")
    if plain[0] != 1:
        fail("unknown record")
    mtime, name_len = struct.unpack_from("<qH", plain, 1)
    name = plain[11:11 + name_len].decode("utf-8")
    body = bytes(plain[11 + name_len:])
    if flags & 1:
        d = zlib.decompressobj()
        body = d.decompress(body) + d.flush()
        if not d.eof or d.unused_data:
            fail("not one whole zlib stream")
    with open(out_path, "wb") as f:
        f.write(body)
    print(name)
    print(mtime)


if __name__ == "__main__":
    main()
