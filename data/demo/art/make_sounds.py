#!/usr/bin/env python3
"""Synthesises the demo's sounds (a wooden knock, a rubber twang, a crack and a splash) and writes them into
data/demo/audio: the short ones as 16-bit PCM WAV, the longer ones as Ogg Vorbis through the system's
libvorbisenc and libogg (Debian's libvorbis-dev and libogg-dev). The same run always writes the same files."""
import ctypes
import ctypes.util
import math
import os
import random
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = os.path.join(os.path.dirname(HERE), "audio")
RATE = 22050


def envelope(t, attack, decay):
    return min(1.0, t / attack) * math.exp(-t / decay) if attack > 0 else math.exp(-t / decay)


def knock(seconds=0.18):
    """A hollow wooden knock: two damped partials and a click of noise."""
    rng = random.Random(1)
    out = []
    for i in range(int(RATE * seconds)):
        t = i / RATE
        tone = 0.6 * math.sin(2 * math.pi * 180 * t) + 0.3 * math.sin(2 * math.pi * 410 * t)
        click = rng.uniform(-1, 1) * math.exp(-t / 0.006)
        out.append(0.8 * (tone * envelope(t, 0.002, 0.045) + 0.5 * click))
    return out


def twang(seconds=0.3):
    """The rubber band let go: a falling pitch with a quick decay."""
    out, phase = [], 0.0
    for i in range(int(RATE * seconds)):
        t = i / RATE
        phase += 2 * math.pi * (220 + 260 * math.exp(-t / 0.05)) / RATE
        out.append(0.6 * math.sin(phase) * (1 if math.sin(phase * 0.5) > 0 else 0.7) * envelope(t, 0.003, 0.08))
    return out


def crack(seconds=0.6):
    """A block splintering: filtered noise bursts over a low thump."""
    rng = random.Random(2)
    out, low = [], 0.0
    bursts = [0.0, 0.07, 0.16, 0.27]
    for i in range(int(RATE * seconds)):
        t = i / RATE
        noise = rng.uniform(-1, 1)
        low += 0.35 * (noise - low)
        burst = sum(math.exp(-(t - b) / 0.03) for b in bursts if t >= b)
        thump = math.sin(2 * math.pi * 70 * t) * math.exp(-t / 0.12)
        out.append(max(-1.0, min(1.0, 0.7 * low * burst + 0.5 * thump)))
    return out


def splash(seconds=0.9):
    """Water: noise swept from bright to dull, with a few bubbles."""
    rng = random.Random(3)
    out, low = [], 0.0
    for i in range(int(RATE * seconds)):
        t = i / RATE
        k = 0.9 * math.exp(-t / 0.25) + 0.05
        low += k * (rng.uniform(-1, 1) - low)
        bubble = sum(math.sin(2 * math.pi * f * (t - s)) * math.exp(-(t - s) / 0.04)
                     for f, s in ((600, 0.25), (750, 0.4), (520, 0.55)) if t >= s)
        out.append(max(-1.0, min(1.0, 0.8 * low * envelope(t, 0.01, 0.3) + 0.15 * bubble)))
    return out


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


class OggPage(ctypes.Structure):
    _fields_ = [("header", ctypes.POINTER(ctypes.c_ubyte)), ("header_len", ctypes.c_long),
                ("body", ctypes.POINTER(ctypes.c_ubyte)), ("body_len", ctypes.c_long)]


class OggPacket(ctypes.Structure):
    _fields_ = [("packet", ctypes.POINTER(ctypes.c_ubyte)), ("bytes", ctypes.c_long), ("b_o_s", ctypes.c_long),
                ("e_o_s", ctypes.c_long), ("granulepos", ctypes.c_int64), ("packetno", ctypes.c_int64)]


def library(name):
    path = ctypes.util.find_library(name)
    if not path:
        raise SystemExit("lib%s is missing (scripts/install-deps.sh installs it)" % name)
    return ctypes.CDLL(path)


def write_ogg(path, samples, quality=0.3):
    ogg, vorbis, enc = library("ogg"), library("vorbis"), library("vorbisenc")
    vorbis.vorbis_analysis_buffer.restype = ctypes.POINTER(ctypes.POINTER(ctypes.c_float))
    # The library's state records are opaque here: generous buffers hold them.
    vi, vc, vd, vb, os_ = (ctypes.create_string_buffer(8192) for _ in range(5))
    page, packet = OggPage(), OggPacket()
    headers = [OggPacket() for _ in range(3)]
    vorbis.vorbis_info_init(vi)
    if enc.vorbis_encode_init_vbr(vi, 1, ctypes.c_long(RATE), ctypes.c_float(quality)) != 0:
        raise SystemExit("vorbis_encode_init_vbr failed")
    vorbis.vorbis_comment_init(vc)
    vorbis.vorbis_analysis_init(vd, vi)
    vorbis.vorbis_block_init(vd, vb)
    ogg.ogg_stream_init(os_, 5707)
    vorbis.vorbis_analysis_headerout(vd, vc, *[ctypes.byref(h) for h in headers])
    out = bytearray()

    def drain(flush):
        take = ogg.ogg_stream_flush if flush else ogg.ogg_stream_pageout
        while take(os_, ctypes.byref(page)):
            out.extend(ctypes.string_at(page.header, page.header_len))
            out.extend(ctypes.string_at(page.body, page.body_len))

    for h in headers:
        ogg.ogg_stream_packetin(os_, ctypes.byref(h))
    drain(True)

    def encode():
        while vorbis.vorbis_analysis_blockout(vd, vb) == 1:
            vorbis.vorbis_analysis(vb, None)
            vorbis.vorbis_bitrate_addblock(vb)
            while vorbis.vorbis_bitrate_flushpacket(vd, ctypes.byref(packet)):
                ogg.ogg_stream_packetin(os_, ctypes.byref(packet))
                drain(False)

    for start in range(0, len(samples), 1024):
        piece = samples[start:start + 1024]
        buffer = vorbis.vorbis_analysis_buffer(vd, len(piece))
        for i, s in enumerate(piece):
            buffer[0][i] = s
        vorbis.vorbis_analysis_wrote(vd, len(piece))
        encode()
    vorbis.vorbis_analysis_wrote(vd, 0)
    encode()
    drain(True)
    ogg.ogg_stream_clear(os_)
    vorbis.vorbis_block_clear(vb)
    vorbis.vorbis_dsp_clear(vd)
    vorbis.vorbis_comment_clear(vc)
    vorbis.vorbis_info_clear(vi)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    os.makedirs(AUDIO, exist_ok=True)
    write_wav(os.path.join(AUDIO, "hit.wav"), knock())
    write_wav(os.path.join(AUDIO, "launch.wav"), twang())
    write_ogg(os.path.join(AUDIO, "break.ogg"), crack())
    write_ogg(os.path.join(AUDIO, "splash.ogg"), splash())
