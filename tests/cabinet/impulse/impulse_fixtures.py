#!/usr/bin/python3
"""Writes ImpulseFixtures.inc: small WAV, AIFF and AIFF-C files made by Python's own writers
(wave, aifc, struct) and their first channel as Python's readers decode it.

Run: /usr/bin/python3 tests/cabinet/impulse/impulse_fixtures.py > tests/cabinet/impulse/ImpulseFixtures.inc
"""
import io
import struct
import warnings
import wave

warnings.simplefilter("ignore", DeprecationWarning)
import aifc  # noqa: E402

FRAMES = 24
# Fractions of full scale, both extremes included.
PATTERN = [-1.0, 1.0, 0.5, -0.5, 0.25, -0.125, 0.0, 0.75, -0.75, 0.999, -0.999, 0.001,
           -0.001, 0.3, -0.3, 0.6, -0.6, 0.9, -0.9, 0.05, -0.05, 0.125, -0.25, 0.4]


class Keep(io.BytesIO):
    def close(self):
        pass


def codes(bits, values):
    full = 1 << (bits - 1)
    return [max(-full, min(full - 1, round(v * full))) for v in values]


def left():
    return PATTERN


def right():
    return [-v for v in reversed(PATTERN)]


def int_frames(bits, channels, big_endian):
    width = bits // 8
    chans = [codes(bits, left()), codes(bits, right())][:channels]
    out = bytearray()
    for i in range(FRAMES):
        for c in chans:
            v = c[i]
            if bits == 8 and not big_endian:
                out += bytes([v + 128])  # 8-bit WAV is unsigned
            else:
                out += v.to_bytes(width, "big" if big_endian else "little", signed=True)
    return bytes(out)


def decode_int(frames, bits, channels, big_endian):
    width = bits // 8
    full = float(1 << (bits - 1))
    values = []
    for i in range(len(frames) // (width * channels)):
        raw = frames[i * width * channels:i * width * channels + width]
        if bits == 8 and not big_endian:
            v = raw[0] - 128
        else:
            v = int.from_bytes(raw, "big" if big_endian else "little", signed=True)
        values.append(v / full)
    return values


def pcm_file(module, configure, bits, channels, rate, big_endian):
    """Writes integer frames with the module's writer and reads them back with its reader."""
    buf = Keep()
    w = module.open(buf, "wb")
    configure(w)
    w.setnchannels(channels)
    w.setsampwidth(bits // 8)
    w.setframerate(rate)
    w.writeframes(int_frames(bits, channels, big_endian))
    w.close()
    data = buf.getvalue()
    r = module.open(io.BytesIO(data), "rb")
    return data, decode_int(r.readframes(r.getnframes()), bits, channels, big_endian)


def wav_pcm(bits, channels, rate):
    return pcm_file(wave, lambda w: None, bits, channels, rate, False)


def wav_float(bits, channels, rate):
    code = "<f" if bits == 32 else "<d"
    chans = [left(), right()][:channels]
    body = b"".join(struct.pack(code, chans[c][i]) for i in range(FRAMES) for c in range(channels))
    width = bits // 8
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * width, channels * width, bits)
    data = b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE"
    data += b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body
    step = width * channels
    decoded = [struct.unpack(code, body[i * step:i * step + width])[0] for i in range(FRAMES)]
    return data, decoded


def aiff_pcm(bits, channels, rate, compression):
    def configure(a):
        if compression is None:
            a.aiff()
        else:
            a.setcomptype(compression, b"")
    return pcm_file(aifc, configure, bits, channels, rate, True)


def aifc_float(channels, rate):
    # aifc writes no float files: an AIFF-C "fl32" file by hand, with the 80-bit rate of aifc.
    chans = [left(), right()][:channels]
    body = b"".join(struct.pack(">f", chans[c][i]) for i in range(FRAMES) for c in range(channels))
    buf = Keep()
    a = aifc.open(buf, "wb")
    a.setnchannels(channels)
    a.setsampwidth(2)
    a.setframerate(rate)
    a.writeframes(b"")
    a.close()
    header = buf.getvalue()
    rate80 = header[header.index(b"COMM") + 16:header.index(b"COMM") + 26]
    comm = struct.pack(">hIh", channels, FRAMES, 32) + rate80 + b"fl32" + b"\x00\x00"
    ssnd = struct.pack(">II", 0, 0) + body
    chunks = b"FVER" + struct.pack(">II", 4, 0xA2805140) + b"COMM" + struct.pack(">I", len(comm)) + comm
    chunks += b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    data = b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFC" + chunks
    decoded = [struct.unpack(">f", body[i * 4 * channels:i * 4 * channels + 4])[0] for i in range(FRAMES)]
    return data, decoded


FIXTURES = [
    ("wav8", 2, 8000, lambda: wav_pcm(8, 2, 8000)),
    ("wav16", 2, 44100, lambda: wav_pcm(16, 2, 44100)),
    ("wav16 mono", 1, 48000, lambda: wav_pcm(16, 1, 48000)),
    ("wav24", 2, 96000, lambda: wav_pcm(24, 2, 96000)),
    ("wav32", 2, 768000, lambda: wav_pcm(32, 2, 768000)),
    ("wav float32", 2, 48000, lambda: wav_float(32, 2, 48000)),
    ("wav float64", 2, 192000, lambda: wav_float(64, 2, 192000)),
    ("aiff8", 2, 22050, lambda: aiff_pcm(8, 2, 22050, None)),
    ("aiff16", 2, 44100, lambda: aiff_pcm(16, 2, 44100, None)),
    ("aiff24", 1, 88200, lambda: aiff_pcm(24, 1, 88200, None)),
    ("aiff32", 2, 176400, lambda: aiff_pcm(32, 2, 176400, None)),
    ("aifc none16", 2, 48000, lambda: aiff_pcm(16, 2, 48000, b"NONE")),
    ("aifc sowt16", 2, 32000, lambda: aiff_pcm(16, 2, 32000, b"sowt")),
    ("aifc fl32", 2, 96000, lambda: aifc_float(2, 96000)),
]


def literal(v):
    text = f"{struct.unpack('<f', struct.pack('<f', v))[0]:.9g}"
    return (text if ("." in text or "e" in text) else text + ".0") + "f"


def main():
    print("// Generated by impulse_fixtures.py: files written by Python's wave, aifc and struct, and the")
    print("// first channel as Python decodes it. Do not edit.")
    for index, (name, channels, rate, make) in enumerate(FIXTURES):
        data, decoded = make()
        assert len(decoded) == FRAMES
        print(f"static const unsigned char kFixtureBytes{index}[] = {{")
        for i in range(0, len(data), 16):
            print("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
        print("};")
        print(f"static const float kFixtureLeft{index}[] = {{")
        for i in range(0, FRAMES, 6):
            print("    " + ", ".join(literal(v) for v in decoded[i:i + 6]) + ",")
        print("};")
    print("static const ImpulseFixture kImpulseFixtures[] = {")
    for index, (name, channels, rate, _) in enumerate(FIXTURES):
        print(f'    {{"{name}", kFixtureBytes{index}, sizeof(kFixtureBytes{index}), {channels}, {rate}.0, kFixtureLeft{index}}},')
    print("};")


if __name__ == "__main__":
    main()
