"""Request signing of the web API: the signature covers the URL-decoded parameter values
in byte order of their names, followed by the shared signing key, as an MD5 hex text."""

import hashlib

# A test value; the real deployment's key is a setting on both sides.
DEFAULT_SIGNING_KEY = "6b0d3f1e9a8c47d2b5e1c0a97f3d2e84"

_HEX = b"0123456789abcdefABCDEF"


def url_decode(value):
    """'+' becomes a space, '%' and two hex digits the byte they give; every other byte stays."""
    raw = value.encode("latin-1") if isinstance(value, str) else value
    out = bytearray()
    i = 0
    while i < len(raw):
        byte = raw[i]
        if byte == ord("+"):
            out.append(0x20)
        elif byte == ord("%") and i + 2 < len(raw) and raw[i + 1] in _HEX and raw[i + 2] in _HEX:
            out.append(int(raw[i + 1:i + 3], 16))
            i += 2
        else:
            out.append(byte)
        i += 1
    return bytes(out)


def split_query(query):
    """The query text as (name, raw value) pairs, in the order they were sent."""
    pairs = []
    for part in query.split("&"):
        if part:
            name, _, value = part.partition("=")
            pairs.append((name, value))
    return pairs


def signature(params, key):
    """params: mapping of name to raw (possibly URL-encoded) value, without "_sig"."""
    data = bytearray()
    for name in sorted(params, key=lambda n: n.encode("latin-1")):
        data += name.encode("latin-1") + b"=" + url_decode(params[name])
    data += key.encode("ascii")
    return hashlib.md5(bytes(data)).hexdigest()


def signed_query(params, key):
    """The query a correct client sends: pairs in name order, then "_sig"."""
    names = sorted(params, key=lambda n: n.encode("latin-1"))
    query = "&".join(name + "=" + params[name] for name in names)
    return query + "&_sig=" + signature(params, key)
