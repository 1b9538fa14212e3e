"""The messaging protocol on the wire, written from the field numbers alone: a 16-byte big-endian
packet header and a minimal proto2 encoder/decoder (varints and length-delimited fields)."""

import struct

HEADER = struct.Struct(">IHHHHHH")  # length, version, flag, service id, command id, sequence, reserved
HEADER_SIZE = HEADER.size
PROTOCOL_VERSION = 6

CID_LOGIN_REQ = 259
CID_LOGIN_RES = 260
CID_LOGOUT_REQ = 261
CID_MSG_DATA_PUSH = 790
CID_MSG_DATA_PUSH_READ_NOTIFY = 792
CID_HEARTBEAT = 1793

WIRE_VARINT = 0
WIRE_FIXED64 = 1
WIRE_LENGTH = 2
WIRE_FIXED32 = 5


class WireError(ValueError):
    pass


# ----- protobuf -----

def varint(value):
    if value < 0:  # negative enumeration values travel sign-extended to 64 bits
        value += 1 << 64
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3 | WIRE_VARINT) + varint(int(value))


def field_bytes(number, value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    return varint(number << 3 | WIRE_LENGTH) + varint(len(value)) + value


def encode(fields, omit=()):
    """fields: (number, value) pairs in order; ints and bools as varints, texts and bytes
    length-delimited; a value of None and the numbers in omit are left out."""
    out = bytearray()
    for number, value in fields:
        if value is None or number in omit:
            continue
        if isinstance(value, (bytes, str)):
            out += field_bytes(number, value)
        else:
            out += field_varint(number, value)
    return bytes(out)


def _read_varint(data, position):
    result = 0
    shift = 0
    while True:
        if position >= len(data):
            raise WireError("truncated varint")
        byte = data[position]
        position += 1
        result |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return result, position
        shift += 7
        if shift >= 70:
            raise WireError("varint too long")


def decode(data):
    """Field number -> list of values (int for varints and fixed fields, bytes otherwise)."""
    fields = {}
    position = 0
    while position < len(data):
        key, position = _read_varint(data, position)
        number, wire_type = key >> 3, key & 7
        if number == 0:
            raise WireError("field number 0")
        if wire_type == WIRE_VARINT:
            value, position = _read_varint(data, position)
        elif wire_type == WIRE_LENGTH:
            length, position = _read_varint(data, position)
            if position + length > len(data):
                raise WireError("length beyond the body")
            value = bytes(data[position:position + length])
            position += length
        elif wire_type in (WIRE_FIXED64, WIRE_FIXED32):
            size = 8 if wire_type == WIRE_FIXED64 else 4
            if position + size > len(data):
                raise WireError("truncated fixed field")
            value = int.from_bytes(data[position:position + size], "little")
            position += size
        else:
            raise WireError("unsupported wire type %d" % wire_type)
        fields.setdefault(number, []).append(value)
    return fields


def _last(fields, number, required, kind):
    values = fields.get(number)
    if not values:
        if required:
            raise WireError("required field %d missing" % number)
        return None
    value = values[-1]
    if kind is str:
        if not isinstance(value, bytes):
            raise WireError("field %d is not length-delimited" % number)
        return value.decode("utf-8", "replace")
    if isinstance(value, bytes):
        raise WireError("field %d is not a number" % number)
    return value


# ----- the session's messages -----

def decode_login_req(body):
    fields = decode(body)
    return {"user_id": _last(fields, 1, True, int), "app_id": _last(fields, 2, True, int),
            "domain_id": _last(fields, 3, True, int), "token": _last(fields, 4, True, str),
            "user_status": _last(fields, 5, True, int), "client_version": _last(fields, 6, False, str)}


def decode_logout_req(body):
    fields = decode(body)
    return {"user_id": _last(fields, 1, True, int), "app_id": _last(fields, 2, True, int),
            "domain_id": _last(fields, 3, True, int)}


def encode_login_res(result_code, result_string="", user_status=1, number_1=0):
    return encode([(1, number_1), (2, result_code), (3, result_string), (4, user_status)])


def encode_push(from_id=0, to_id=0, number_3=0, msg_type="", content="", omit=()):
    return encode([(1, from_id), (2, to_id), (3, number_3), (4, msg_type), (5, content)], omit)


def decode_push(body):
    fields = decode(body)
    return {"from": _last(fields, 1, True, int), "to": _last(fields, 2, True, int),
            "number_3": _last(fields, 3, True, int), "msg_type": _last(fields, 4, True, str),
            "content": _last(fields, 5, True, str)}


def encode_read_notify(user_id=0, session_id=0, is_read_all=False, number_5=0, number_6=0,
                       app_id=None, domain_id=None, attach_data=None, omit=()):
    return encode([(1, user_id), (2, app_id), (3, domain_id), (4, session_id), (5, number_5),
                   (6, number_6), (7, bool(is_read_all)), (8, attach_data)], omit)


# ----- packets -----

def frame(command, body=b"", seq=0, length=None, version=PROTOCOL_VERSION):
    """One packet; length overrides the header's length field (for broken streams)."""
    size = HEADER_SIZE + len(body) if length is None else length
    return HEADER.pack(size, version, 0, 0, command, seq & 0xFFFF, 0) + body


class FrameReader:
    """Cuts a byte stream into (header dict, body) packets; keeps a partial packet."""

    def __init__(self, limit=1 << 20):
        self.buffer = bytearray()
        self.limit = limit

    def feed(self, data):
        self.buffer += data
        packets = []
        while len(self.buffer) >= HEADER_SIZE:
            length, version, flag, service, command, seq, reserved = HEADER.unpack_from(self.buffer)
            if length < HEADER_SIZE or length > self.limit:
                raise WireError("bad packet length %d" % length)
            if len(self.buffer) < length:
                break
            body = bytes(self.buffer[HEADER_SIZE:length])
            del self.buffer[:length]
            packets.append(({"length": length, "version": version, "flag": flag, "service_id": service,
                             "command_id": command, "seq": seq, "reserved": reserved}, body))
        return packets
