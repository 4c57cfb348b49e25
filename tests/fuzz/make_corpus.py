#!/usr/bin/env python3
"""Writes the starting corpora of the fuzz targets (corpus/<target>/) from the input formats the
targets read: fuzz_textformat takes a code page byte, then the file; fuzz_loadsave a code page
byte (0x40: the file read where it lies, 0x80: and then shortened), a byte of edit count and save
kind, then the file. Run it again after changing either."""
import os
import shutil

here = os.path.dirname(os.path.abspath(__file__))

# Files that every line-break form, every byte value and long lines are in.
files = {
    'crlf': b'first\r\nsecond\r\n',
    'lf': b'first\nsecond\n',
    'cr': b'first\rsecond\r',
    'crcrlf': b'first\r\r\nsecond\r\r\n',
    'lfcr': b'first\n\rsecond\n\r',
    'mixed': b'a\r\nb\nc\rd\r\r\ne\n\rf\r\r\r\n\n\n',
    'no-final-break': b'line\r\nlast line',
    'only-breaks': b'\r\n' * 8 + b'\n' * 8 + b'\r' * 8,
    'nul': b'before\x00after\r\n\x00\x00\r\n',
    'every-byte': bytes(range(256)),
    'every-byte-lines': b'\r\n'.join(bytes([b]) * 3 for b in range(256)),
    'high-bytes': bytes(range(0x80, 0x100)) * 4,
    'long-line': b'x' * 70000 + b'\r\n' + b'y' * 5000,
    'long-line-breaks-across-pages': (b'z' * 4095 + b'\r\n') * 20 + b'\r' * 4097 + b'\n',
    'utf16-text': 'Привет, мир\r\n\u00e9\u20ac\ud7ff'.encode('utf-16-le', 'surrogatepass')
                  + b'\x00\xd8\x41\x00\x00\xdc',  # a lone high and a lone low surrogate
    'empty': b'',
}

pages = [0, 2, 25, 34]  # some code pages the first byte chooses: CP874, CP1251, KOI8-R, CP866


def write(target, name, data):
    folder = os.path.join(here, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


for target in ('fuzz_textformat', 'fuzz_loadsave'):
    shutil.rmtree(os.path.join(here, 'corpus', target), ignore_errors=True)

for i, (name, data) in enumerate(files.items()):
    page = pages[i % len(pages)]
    # The second and third bytes also say where the edit goes and how much it replaces.
    write('fuzz_textformat', name, bytes([page]) + data)
    # Edit scripts: no edit, some edits replaced, edits written in place (a second name),
    # saved through a link, and through another user's link in a sticky folder.
    for kind, control in (('unedited', 0x00), ('edited', 0x07), ('in-place', 0x0d),
                          ('link', 0x13), ('others-link', 0x31)):
        if kind != 'unedited' and len(data) > 10000:
            continue
        write('fuzz_loadsave', f'{name}-{kind}', bytes([page % 8, control]) + data)
    # Read where it lies, in blocks the file's own bytes choose, and shortened afterwards.
    for kind, reading in (('where-it-lies', 0x40), ('shortened', 0xc0)):
        write('fuzz_loadsave', f'{name}-{kind}', bytes([page % 8 | reading, 0x07]) + data)
