#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/seeds/<target>/.

Small inputs of each format, and the inputs that once crashed or misbehaved (named
"regression-..."), which every fuzz run reads again first. Run it after changing a seed here.
"""
import io
import json
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def nested(depth):
    return '{"a":' + "[" * (depth - 1) + "]" * (depth - 1) + ',"b":0}'


PAYLOAD = {
    "urls": {"base": "https://cdn.kavrin.app/p/base.zip", "versionPatches": [],
             "hotfixes": ["https://cdn.kavrin.app/p/hf1.zip"]},
    "inventory": [{"path": "data/text/en.json", "hash": "ab12", "type": "TEXT"},
                  ["audio/vo_001.wav", "cd34", "AUDIO"]],
    "filters": {"text": True, "audio": False, "art": True},
    "gameExePath": "C:\\Oyunlar\\Sessiz Liman\\Liman.exe",
    "modType": "FULL_TR", "teamInfo": "Çeviri: Kavrin Ekibi", "versionName": "v1.2",
    "versionId": 12, "serverTime": "2025-05-17T10:20:30Z", "isManual": False,
}
SYNC_FILES = [
    {"fileId": 41, "fileName": "replik_001.opus", "folderPath": "Ses/Bölüm 1",
     "fileSize": 18446744073709551615, "createdAt": "2025-05-17T10:20:30.123Z",
     "url": "https://storage.example/x?sig=1"},
    [{"id": [1, 2]}, "b.wav", "", 0, "t", "https://storage.example/b"],
]

# JSON readers
put("json", "object.json", '{"b":1,"a":[1,2.5,"ü",null,true,{"x":-0.0}]}')
put("json", "duplicates.json", '{"b":1,"a":2,"b":3}')
put("json", "bom.json", "\ufeff{}")
put("json", "numbers.json", "[0,-1,18446744073709551615,18446744073709551616,1e308,5.0,1E-7]")
put("json", "strings.json", r'["\u00e7\ud83d\ude00","\n\t\"\\","\u0000"]')
put("json", "regression-nesting-150kb.json", nested(75001))
put("json", "regression-infinity.json", "[1e400]")

# Record decoders
put("decoders", "payload.json", json.dumps(PAYLOAD, ensure_ascii=False))
put("decoders", "payload-array.json", json.dumps(
    [{}, [], [True, True, True], "C:\\g\\g.exe", "TEXT_ONLY_TR", "t", "v", 0, "s"]))
put("decoders", "sync-files.json", json.dumps(SYNC_FILES, ensure_ascii=False))
put("decoders", "regression-sync-file-id-deep.json",
    '[{"fileId":' + "[" * 41000 + "]" * 41000 +
    ',"fileName":"a","folderPath":"","fileSize":1,"createdAt":"t","url":"u"}]')

# Manifests
put("manifests", "install-manifest.json", json.dumps({
    "added_files": ["Data/Text/tr.json", "Mod/config.ini"],
    "modified_files": ["Data/level1", "__PACKER_MODIFIED__"],
    "installed_at": "2025-05-17T10:20:30Z", "version_name": "v1", "version_id": 3,
    "mod_type": "FULL_TR"}, indent=2))
put("manifests", "install-manifest-array.json", '[["a"],[],"t","v",1,"VOICE_ONLY_TR"]')
put("manifests", "project-manifest.json", json.dumps({"files": {
    "Ses/replik_001.opus": {"file_id": {"k": [1]}, "file_size": 10,
                            "created_at": "2025-05-17T10:20:30Z",
                            "synced_at": "2025-05-17T13:20:30+03:00"}}}, indent=2,
    ensure_ascii=False))
put("manifests", "regression-nesting.json",
    '{"files":{"a":{"file_id":' + "[" * 41000 + "]" * 41000 +
    ',"file_size":1,"created_at":"t","synced_at":"s"}}}')

# Path store: the first line is a slug, the rest the file.
put("path_store", "store.txt", "sessiz-liman\n" + json.dumps(
    {"sessiz-liman": "C:\\Oyunlar\\Liman.exe", "project-7": "/home/u/Çalışma"}, indent=2,
    ensure_ascii=False))
put("path_store", "damaged.txt", "project-7\n{\"a\":1,\"a\":2}")
put("path_store", "regression-nesting.txt", "x\n" + nested(75001))

# Fetch scope
for i, url in enumerate([
        "https://kavrin.app/api/v1/projects?page=2", "https://cdn.kavrin.app:443/x",
        "http://localhost:3000/api/me", "https://user:pw@kavrin.app/", "HTTPS://KAVRIN.APP/%41",
        "https://[::1]:8080/a/../b", "https://kavrin.app.evil.example/", "../up?q#f",
        "//cdn.kavrin.app/x", "file:///etc/passwd"]):
    put("fetch_scope", f"url-{i}.txt", url)

# Cookie jar: Set-Cookie lines, and a jar file.
put("cookie_jar", "set-cookie.txt", "\n".join([
    "kavrin_session=abc; Path=/; Secure; HttpOnly; Max-Age=86400",
    "a=b; Domain=.kavrin.app; Expires=Wed, 21 Oct 2037 07:28:00 GMT",
    "__Host-x=1; Secure; Path=/", "theme=dark; Domain=app; Max-Age=-1", "z=\xff; Max-Age=60"]))
put("cookie_jar", "jar.json", json.dumps([{
    "name": "kavrin_session", "value": "abc", "domain": "kavrin.app", "path": "/",
    "hostOnly": True, "secure": True, "httpOnly": True, "expires": 4102444800,
    "created": 1}]))

# Minisign and the update feed
put("minisign", "key.txt", "untrusted comment: minisign public key 3837363534333231\n"
    "RWQxMjM0NTY3OAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n")
put("minisign", "signature.txt",
    "untrusted comment: signature from minisign secret key\n"
    "RUQxMjM0NTY3OAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
    "trusted comment: timestamp:1715941230\tfile:kavrin.tar.gz\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n")
put("minisign", "feed.json", json.dumps({
    "version": "v0.2.0-beta.1+build5", "notes": "Yenilikler", "pub_date": "2025-05-17T10:20:30Z",
    "platforms": {"linux-x86_64": {"url": "https://cdn.kavrin.app/hub-updates/k.tar.gz",
                                   "signature": "dW50cnVzdGVk"}}}))
put("minisign", "base64.txt", "QUJD")
put("minisign", "regression-base64-high-bytes.txt", b"\x80\x80\x80\x80")

# Bridge protocol: "@T" stands for the run's token.
put("bridge", "request.json", '{"token":"@T","id":7,"cmd":"greet","args":{"name":"x"}}')
put("bridge", "bytes.json", '{"token":"@T","id":8,"cmd":"greet","bytes":"AAEC"}')
put("bridge", "plugin.json",
    '{"token":"@T","id":9007199254740991,"cmd":"plugin:event|listen","args":{"event":"deep-link","handler":3}}')
put("bridge", "broken.json", '{"token":"@T","id":3,"cmd":"greet","args":{"name":"\\ud800"}}')
put("bridge", "regression-args-nesting.json",
    '{"token":"@T","id":3,"cmd":"greet","args":{"a":' + "[" * 75400 + "]" * 75400 + "}}")

# Path rules
for i, name in enumerate(["Data/Text/en.json", "Data\\Text\\en.json", "./a//b/./c", "a/../b",
                          "..\\x.dll", "C:\\Windows\\x.dll", "\\\\?\\C:\\x", "a/C:/b",
                          "Oyun Verisi/Türkçe.txt", "x."]):
    put("paths", f"name-{i}.txt", name)
put("paths", "regression-drive-after-normalising.txt", "x/../C:foo.txt")


# ZIP reader
def python_zip(method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        z.writestr("Data/", b"")
        z.writestr("Data/Text/tr.json", '{"merhaba": "dünya"}' * 20)
        z.writestr("Data\\win.txt", b"x" * 300)
    return out.getvalue()


put("zip", "stored.zip", python_zip(zipfile.ZIP_STORED))
put("zip", "deflate.zip", python_zip(zipfile.ZIP_DEFLATED))
put("zip", "bzip2.zip", python_zip(zipfile.ZIP_BZIP2))
put("zip", "lzma.zip", python_zip(zipfile.ZIP_LZMA))
put("zip", "empty.zip", b"PK\x05\x06" + b"\0" * 18)


def raw_zip(name, method, flags, data, crc, size):
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 33, crc, len(data),
                        size, len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, 63, flags, method, 0,
                          33, crc, len(data), size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


# An LZMA entry stating 4 GiB for its size and its dictionary: once a 4 GiB allocation.
lzma_header = bytes([9, 20, 5, 0, 0x5D]) + struct.pack("<I", 0xFFFFFFFF)
put("zip", "regression-lzma-4gib-dictionary.zip",
    raw_zip(b"x.bin", 14, 2, lzma_header + b"\0" * 5, 0, 0xFFFFFFFE))
put("zip", "zstd-truncated.zip", raw_zip(b"z.bin", 93, 0, b"\x28\xb5\x2f\xfd\x00", 0, 10))

# Local file server: "@T" the secret, "@P" the port.
put("local_server", "get.txt", "GET /@T/Ses/replik.wav HTTP/1.1\r\nHost: 127.0.0.1:@P\r\n"
    "Range: bytes=10-99\r\n\r\n")
put("local_server", "keep-alive.txt", "HEAD /@T/Ses/replik.wav HTTP/1.1\r\nHost: localhost:@P\r\n\r\n"
    "OPTIONS /@T/Ses/ HTTP/1.1\r\nHost: localhost:@P\r\nOrigin: kavrin-app://localhost\r\n"
    "Access-Control-Request-Method: GET\r\n\r\n")
put("local_server", "stranger.txt", "GET /Ses/replik.wav HTTP/1.0\r\n\r\n")
put("local_server", "body.txt", "POST /@T/x HTTP/1.1\r\nHost: 127.0.0.1:@P\r\n"
    "Content-Length: 3\r\n\r\nabc")
put("local_server", "escape.txt", "GET /@T/%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n"
    "Host: 127.0.0.1:@P\r\nRange: bytes=-5\r\n\r\n")

# Kitchen texts: a rule path line, "original=translation" lines, an empty line, a document.
TEXT_MAP = "Hello=Merhaba $PLAYER\nGood morning my dear friend=Günaydın canım dostum\nab=X\nabc=Y\n\n"
put("texts", "json-rule.txt", "dialogues[*].pieces\n" + TEXT_MAP + json.dumps(
    {"dialogues": [{"pieces": ["Good morning", "my dear friend"], "text": " Hello "},
                   {"pieces": ["Good", 5, "morning", ""]}], "n": 1.5}, ensure_ascii=False))
put("texts", "injection.txt", "Translation\n" + TEXT_MAP +
    '[{"id":"Hello","text":"ab"},{"meta":{"x":"abc"}},"Hello"]')
put("texts", "utf16-be.txt", b"title\nHello=Merhaba\n\n\xfe\xff" +
    '{"title":"Hello \U0001F600"}'.encode("utf-16-be"))
put("texts", "utf16-le-lone.txt", b"t\nHello=x\n\n\xff\xfe" + "Hello".encode("utf-16-le") +
    b"\x00\xd8")
put("texts", "bom.txt", b"a\nab=X\n\n\xef\xbb\xbf{\"a\":\"ab\"}")
put("texts", "csv.txt", "rows.text\n" + TEXT_MAP +
    'id;text;text\r\n1; Hello ;"a;b"\r\n2;"multi\r\nline ""q""";x;extra\r\n\r\n3')
put("texts", "plain.txt", "\n" + TEXT_MAP + "abcab Y abcde xbcde Hello $PLAYER \u00a0\u3000")
