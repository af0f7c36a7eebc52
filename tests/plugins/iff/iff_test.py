#!/usr/bin/env python3
"""The IFF codecs against netpbm's ilbmtoppm and against formulas, for files that
ppmtoilbm makes and files made here chunk by chunk."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PROBE = None


def probe(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, check=True, timeout=60)
    return out.stdout.decode().split()


def load(path):
    with open(path, 'rb') as f:
        return f.read()


def save(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read_pnm(path):
    data = load(path)
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), int(fields[3]), data[pos + 1:]


def chunk(cid, body, align=2):
    pad = (-len(body)) % align
    size = struct.pack('>I', len(body))
    return cid + size + body + b'\0' * pad


def bmhd(w, h, planes, masking=0, compression=0, xa=1, ya=1):
    return chunk(b'BMHD', struct.pack('>HHhhBBBBHBBhh', w, h, 0, 0, planes, masking, compression, 0, 0, xa, ya, w, h))


def ilbm(*chunks):
    body = b'ILBM' + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body)) + body


def plane_rows(pixels, w, planes):
    """Rows of indices to interleaved plane rows, most significant bit first."""
    rb = ((w + 15) >> 3) & ~1
    out = bytearray()
    for row in pixels:
        for p in range(planes):
            line = bytearray(rb)
            for x, v in enumerate(row):
                if v >> p & 1:
                    line[x >> 3] |= 0x80 >> (x & 7)
            out += line
    return bytes(out)


def packed_rows(w, h, planes, seed=0):
    """A ByteRun1 body of `planes` plane rows a row, each plane row runs of one byte."""
    rb = ((w + 15) >> 3) & ~1
    out = bytearray()
    for y in range(h):
        for p in range(planes):
            left, value = rb, (p * 37 + y * 11 + seed) & 0xFF
            while left:
                n = min(128, left)
                out += bytes([257 - n if n > 1 else 0, value])
                left -= n
    return bytes(out)


def header_table(rows=lambda width: 2):
    """ILBM headers whose planes, palette bits, colour map, mask plane and display mode
    agree or disagree, at widths up to the largest and rows(width) rows: (name, file,
    width, result, channels). The image is what its planes say: 1 to 8 planes indexed,
    24 RGB, HAM RGB only for 5 to 8 planes; any other count is refused."""
    for planes in range(1, 33):
        for dest in (False, True):
            for entries in (16, 64):
                for mask in (0, 1):
                    for camg in (None, 0x800, 0x80):
                        for w in (8, 64, 4096, 32767):
                            h = rows(w)
                            chunks = [bmhd(w, h, planes, masking=mask, compression=1)]
                            if camg is not None:
                                chunks.append(chunk(b'CAMG', struct.pack('>I', camg)))
                            chunks.append(chunk(b'CMAP', bytes(range(3 * entries))))
                            if dest:
                                chunks.append(chunk(b'DEST', struct.pack('>BBHHH', 6, 0, 0xFFFF, 0, 0xFFFF)))
                            chunks.append(chunk(b'BODY', packed_rows(w, h, planes + mask)))
                            depth = 6 if dest else planes
                            ham = 5 <= planes <= 8 and (camg == 0x800 if camg is not None
                                                        else entries == 16 and depth == 6)
                            fits = planes <= 8 or planes == 24
                            name = 'planes %d dest %s map %d mask %d camg %s width %d' % (
                                planes, dest, entries, mask, camg, w)
                            yield name, ilbm(*chunks), w, 0 if fits else -30501, 3 if ham or planes == 24 else 1


def ilbm_chunk_list(data):
    """The chunks of a FORM ILBM as (id, body), in file order."""
    out, pos = [], 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('>I', data[pos + 4:pos + 8])[0]
        out.append((cid, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return out


def ilbm_chunks(data):
    return dict(ilbm_chunk_list(data))


def unbyterun1(data, size):
    out, i = bytearray(), 0
    while len(out) < size:
        n = data[i] - 256 if data[i] > 127 else data[i]
        i += 1
        if n >= 0:
            out += data[i:i + n + 1]
            i += n + 1
        else:
            out += bytes([data[i]]) * (1 - n)
            i += 1
    return bytes(out[:size])


def ham6_formula(chunks):
    """A six-plane HAM image decoded by its rule: each row starts from colour 0; codes 1, 2
    and 3 set blue, red and green to (index & 15) x 17, code 0 takes colour (index & 15).
    A colour map with no low bits set is widened (c + c / 16)."""
    w, h, planes, masking, compression = struct.unpack('>HH4xBBB', chunks[b'BMHD'][:11])
    cmap = chunks[b'CMAP']
    if not any(c & 15 for c in cmap):
        cmap = bytes(c + c // 16 for c in cmap)
    colours = [tuple(cmap[3 * i:3 * i + 3]) for i in range(len(cmap) // 3)]
    rb = ((w + 15) >> 3) & ~1
    body_planes = planes + (1 if masking == 1 else 0)
    size = rb * body_planes * h
    body = unbyterun1(chunks[b'BODY'], size) if compression == 1 else chunks[b'BODY'][:size]
    out = bytearray()
    for y in range(h):
        row = body[y * rb * body_planes:(y + 1) * rb * body_planes]
        r, g, b = colours[0]
        for x in range(w):
            index = sum(((row[p * rb + (x >> 3)] >> (7 - (x & 7))) & 1) << p for p in range(planes))
            code, value = index >> 4, index & 15
            if code == 0:
                r, g, b = colours[value]
            elif code == 1:
                b = value * 17
            elif code == 2:
                r = value * 17
            else:
                g = value * 17
            out += bytes((r, g, b))
    return bytes(out)


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='iff_test')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def decode(self, data):
        src = self.path('in.iff')
        save(src, data)
        out = self.path('out.ppm')
        res = [int(v) for v in probe('decode', src, out)]
        return res, (read_pnm(out) if res[0] == 0 else None)


@unittest.skipUnless(shutil.which('ppmtoilbm') and shutil.which('ilbmtoppm'), 'netpbm missing')
class NetpbmFiles(Base):
    def source(self, colours, w=37, h=23, seed=1):
        rnd = random.Random(seed)
        palette = [bytes(rnd.randrange(256) for _ in range(3)) for _ in range(colours)]
        pix = b''.join(palette[rnd.randrange(colours)] for _ in range(w * h))
        path = self.path('src.ppm')
        save(path, b'P6\n%d %d\n255\n' % (w, h) + pix)
        return path

    def pair(self, src, *options):
        made = self.path('made.iff')
        with open(made, 'wb') as f:
            subprocess.run(['ppmtoilbm', *options, src], stdout=f, stderr=subprocess.DEVNULL, check=True)
        ref = self.path('ref.ppm')
        with open(ref, 'wb') as f:
            subprocess.run(['ilbmtoppm', made], stdout=f, stderr=subprocess.DEVNULL, check=True)
        res, ours = self.decode(load(made))
        self.assertEqual(res[0], 0)
        return ours, read_pnm(ref)

    def test_planes_and_options_equal_ilbmtoppm(self):
        cases = [(2, ()), (3, ()), (4, ()), (16, ()), (32, ()), (64, ()), (128, ()), (256, ()),
                 (16, ('-nocompress',)), (200, ('-24force',)), (200, ('-24force', '-nocompress')),
                 (7, ('-maxplanes', '3'))]
        for colours, options in cases:
            with self.subTest(colours=colours, options=options):
                ours, ref = self.pair(self.source(colours), *options)
                self.assertEqual(ours[:2], ref[:2])
                self.assertEqual(ours[3], ref[3])

    def test_mask_plane_is_skipped(self):
        src = self.source(8, w=20, h=9)
        mask = self.path('mask.pbm')
        save(mask, b'P1\n20 9\n' + b' '.join(b'1' if (x + y) % 3 else b'0'
                                                         for y in range(9) for x in range(20)))
        ours, ref = self.pair(src, '-maskfile', mask)
        self.assertEqual(ours[3], ref[3])

    def smooth(self):
        path = self.path('smooth.ppm')
        save(path, b'P6\n64 48\n255\n' + bytes(v for y in range(48) for x in range(64)
                                                 for v in (x * 4, y * 5, (x + y) * 2)))
        return path

    def test_ham8_equals_ilbmtoppm_within_a_level(self):
        # A display mode that names HAM8 keeps a component's low bits, as ilbmtoppm does.
        for src in (self.source(300, seed=4), self.smooth()):
            with self.subTest(src=os.path.basename(src)):
                ours, ref = self.pair(src, '-ham8')
                self.assertEqual(ours[:2], ref[:2])
                self.assertLessEqual(max(abs(a - b) for a, b in zip(ours[3], ref[3])), 1)

    def test_ham6_is_its_modify_codes_with_or_without_a_display_mode(self):
        # HAM6 sets a component to code x 17 whether or not a "CAMG" chunk names the mode:
        # the file ppmtoilbm makes, and the same file without its "CAMG", decode alike, and
        # as the decode written out below.
        for src in (self.source(300, seed=4, w=97, h=61), self.smooth()):
            with self.subTest(src=os.path.basename(src)):
                made = self.path('ham6.iff')
                with open(made, 'wb') as f:
                    subprocess.run(['ppmtoilbm', '-ham6', src], stdout=f, stderr=subprocess.DEVNULL, check=True)
                data = load(made)
                chunks = ilbm_chunks(data)
                self.assertIn(b'CAMG', chunks)
                bare = ilbm(*(chunk(cid, body) for cid, body in ilbm_chunk_list(data) if cid != b'CAMG'))
                res, with_mode = self.decode(data)
                self.assertEqual(res[0], 0)
                res, without = self.decode(bare)
                self.assertEqual(res[0], 0)
                self.assertEqual(with_mode[3], without[3])
                self.assertEqual(with_mode[3], ham6_formula(chunks))

    def test_extra_half_brite_equals_ilbmtoppm(self):
        # Six planes and 32 colours: values 32 to 63 show colours 0 to 31 at half brightness.
        w, h = 40, 8
        rnd = random.Random(9)
        cmap = bytes(rnd.randrange(256) for _ in range(96))
        pixels = [[(x * 7 + y * 13) % 64 for x in range(w)] for y in range(h)]
        made = self.path('ehb.iff')
        save(made, ilbm(bmhd(w, h, 6), chunk(b'CAMG', struct.pack('>I', 0x80)), chunk(b'CMAP', cmap),
                        chunk(b'BODY', plane_rows(pixels, w, 6))))
        ref = self.path('ref.ppm')
        with open(ref, 'wb') as f:
            subprocess.run(['ilbmtoppm', made], stdout=f, stderr=subprocess.DEVNULL, check=True)
        res, ours = self.decode(load(made))
        self.assertEqual(res[:4], [0, w, h, 1])
        self.assertLessEqual(max(abs(a - b) for a, b in zip(ours[3], read_pnm(ref)[3])), 1)
        expect = b''.join(cmap[3 * v:3 * v + 3] if v < 32 else bytes(c // 2 for c in cmap[3 * v - 96:3 * v - 93])
                          for row in pixels for v in row)
        self.assertEqual(ours[3], expect)

    def test_ham6_components_keep_their_four_bits(self):
        # The modify codes set a component to code x 17, with or without a display mode;
        # ilbmtoppm keeps the previous low nibble instead, so the high nibbles are what both
        # must agree on.
        ours, ref = self.pair(self.source(300, seed=4), '-hamforce')
        self.assertEqual(bytes(v >> 4 for v in ours[3]), bytes(v >> 4 for v in ref[3]))


@unittest.skipUnless(shutil.which('ilbmtoppm'), 'netpbm missing')
class WrittenIlbm(Base):
    def ilbmtoppm(self, path):
        ref = self.path('back.ppm')
        with open(ref, 'wb') as f:
            subprocess.run(['ilbmtoppm', path], stdout=f, stderr=subprocess.DEVNULL, check=True)
        return read_pnm(ref)

    def test_modes_decode_to_the_source(self):
        rnd = random.Random(5)
        w, h = 41, 17
        grey = bytes(rnd.randrange(256) for _ in range(w * h))
        palette = [bytes(rnd.randrange(256) for _ in range(3)) for _ in range(11)]
        indexed = b''.join(palette[rnd.randrange(11)] for _ in range(w * h))
        rgb = bytes(rnd.randrange(256) for _ in range(w * h * 3))
        flat = bytes(v // 64 * 85 for v in rgb)  # long runs for the packer
        cases = [('grey', 'P5', grey, b''.join(bytes([v] * 3) for v in grey)),
                 ('bitmap', 'P5', grey, b''.join(b'\0\0\0' if v < 128 else b'\xff\xff\xff' for v in grey)),
                 ('indexed', 'P6', indexed, indexed), ('rgb', 'P6', rgb, rgb), ('rgb', 'P6', flat, flat)]
        for mode, magic, data, expect in cases:
            with self.subTest(mode=mode):
                src = self.path('src.pnm')
                save(src, magic.encode() + b'\n%d %d\n255\n' % (w, h) + data)
                out = self.path('out.iff')
                self.assertEqual(probe('encode', mode, src, out)[0], '0')
                self.assertEqual(self.ilbmtoppm(out)[3], expect)
                written = load(out)
                # The file is padded to even length; the size counts the bytes before the pad.
                size = struct.unpack('>I', written[4:8])[0]
                self.assertEqual(len(written) % 2, 0)
                self.assertEqual(size + 8, len(written) - (size + 8) % 2)


def maya_unpack(data, size):
    out, i = bytearray(), 0
    while len(out) < size:
        head = data[i]
        n = (head & 0x7F) + 1
        if head & 0x80:
            out += bytes([data[i + 1]]) * n
            i += 2
        else:
            out += data[i + 1:i + 1 + n]
            i += 1 + n
    return bytes(out[:size]), i


def maya_chunks(data):
    """The chunks inside the outer form, the inner form's tiles included."""
    out, i = [], 12
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], struct.unpack('>I', data[i + 4:i + 8])[0]
        if cid == b'FOR4':
            out.append((cid, data[i + 8:i + 12]))
            i += 12
            continue
        out.append((cid, data[i + 8:i + 8 + size]))
        i += 8 + size + (-size) % 4
    return out


class WrittenMaya(Base):
    def test_tiles_layout_and_samples(self):
        w, h = 100, 70
        rnd = random.Random(8)
        for bps, alpha in ((1, False), (2, True)):
            with self.subTest(bps=bps, alpha=alpha):
                top = 32768 if bps == 2 else 255  # the host's 16-bit range
                def sample(x, y, c):
                    # Flat on the left half, noise on the right: packed and raw tiles both.
                    return (x // 8 * 37 + y // 8 * 11 + c * 60) % (top + 1) if x < 64 else rnd.randrange(top + 1)
                img = [[[sample(x, y, c) for c in range(4 if alpha else 3)] for x in range(w)] for y in range(h)]
                src = self.path('src.ppm')
                save(src, b'P6\n%d %d\n%d\n' % (w, h, 65535 if bps == 2 else 255) +
                     b''.join(v.to_bytes(bps, 'big') for row in img for p in row for v in p[:3]))
                args = ['encode', 'rgb', src, self.path('out.iff'), 'maya']
                if alpha:
                    save(self.path('alpha.pgm'), b'P5\n%d %d\n65535\n' % (w, h) +
                         b''.join(p[3].to_bytes(2, 'big') for row in img for p in row))
                    args.append(self.path('alpha.pgm'))
                self.assertEqual(probe(*args)[0], '0')
                data = load(self.path('out.iff'))
                chunks = maya_chunks(data)
                tbhd = struct.unpack('>IIHHIHHIII', chunks[0][1])
                ch = 4 if alpha else 3
                self.assertEqual(tbhd, (w, h, 1, 1, 3 if alpha else 1, bps - 1, 4, 1, 0, 0))
                tiles = [c[1] for c in chunks if c[0] == b'RGBA']
                self.assertEqual([struct.unpack('>HHHH', t[:8]) for t in tiles],
                                 [(0, 0, 63, 63), (64, 0, 99, 63), (0, 64, 63, 69), (64, 64, 99, 69)])
                for t in tiles:
                    x1, y1, x2, y2 = struct.unpack('>HHHH', t[:8])
                    tw, th = x2 - x1 + 1, y2 - y1 + 1
                    raw = tw * th * ch * bps
                    body = t[8:]
                    self.assertEqual(x1 >= 64, len(body) == raw)  # noise stays raw
                    if len(body) < raw:
                        planes, used = [], 0
                        for _ in range(ch * bps):
                            plane, n = maya_unpack(body[used:], tw * th)
                            planes.append(plane)
                            used += n
                        got = lambda i, fc: sum(planes[b * ch + fc][i] << (8 * (bps - 1 - b)) for b in range(bps))
                    else:
                        got = lambda i, fc: int.from_bytes(body[(i * ch + fc) * bps:(i * ch + fc + 1) * bps], 'big')
                    for i in range(tw * th):
                        x, y = x1 + i % tw, h - 1 - (y1 + i // tw)
                        want = img[y][x]
                        if bps == 2:
                            want = [(v * 65535 + 16384) >> 15 for v in want]
                        self.assertEqual([got(i, ch - 1 - c) for c in range(ch)], want)


class HandMadeIlbm(Base):
    def test_dest_cat_aspect_cmap_masking(self):
        w, h = 320, 200
        pixels = [[(x + y) % 4 for x in range(w)] for y in range(h)]
        cmap = chunk(b'CMAP', bytes([0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0]))
        plain = ilbm(bmhd(w, h, 2, xa=20, ya=11), cmap, chunk(b'BODY', plane_rows(pixels, w, 2)))
        res, img = self.decode(plain)
        self.assertEqual(res[:7], [0, w, h, 1, 1, 10, 11])
        colours = {0: (0, 0, 0), 1: (0xFF, 0, 0), 2: (0, 0xFF, 0), 3: (0, 0, 0xFF)}
        expect = b''.join(bytes(colours[v]) for row in pixels for v in row)
        self.assertEqual(img[3], expect)
        # The same inside a "CAT " after a foreign form.
        other = b'FORM' + struct.pack('>I', 12) + b'8SVX' + chunk(b'VHDR', b'\0\0\0\0')
        cat = b'CAT ' + struct.pack('>I', 0) + b'ILBM' + other + plain
        self.assertEqual(self.decode(cat)[1][3], expect)
        # "DEST" picking plane 0 only, with palette bit 1 always on: index = 2 + bit 0.
        dest = chunk(b'DEST', struct.pack('>BBHHH', 2, 0, 1, 2, 0xFFFF))
        one = [[x % 2 for x in range(w)] for y in range(h)]
        picked = ilbm(bmhd(w, h, 1), cmap, dest, chunk(b'BODY', plane_rows(one, w, 1)))
        res, img = self.decode(picked)
        self.assertEqual(img[3], b''.join(bytes(colours[2 + v]) for row in one for v in row))
        # Masking 1: one more plane row per row, which the reader skips.
        masked = plane_rows([[v | (x & 1) << 2 for x, v in enumerate(row)] for row in pixels], w, 3)
        res, img = self.decode(ilbm(bmhd(w, h, 2, masking=1), cmap, chunk(b'BODY', masked)))
        self.assertEqual(img[3], expect)

    def test_one_plane_black_then_white(self):
        w, h = 13, 3
        pixels = [[(x * y) % 2 for x in range(w)] for y in range(h)]
        cmap = chunk(b'CMAP', bytes([0, 0, 0, 255, 255, 255]))
        res, img = self.decode(ilbm(bmhd(w, h, 1, compression=0), cmap, chunk(b'BODY', plane_rows(pixels, w, 1))))
        self.assertEqual(img[3], b''.join(b'\xff\xff\xff' if v else b'\0\0\0' for row in pixels for v in row))

    def test_refused_headers_and_cut_files(self):
        cmap = chunk(b'CMAP', bytes(6))
        body = chunk(b'BODY', bytes(4 * 4))
        cases = {
            'planes 32': ilbm(bmhd(4, 4, 32), cmap, body),
            'width 0': ilbm(bmhd(0, 4, 1), cmap, body),
            'height 0': ilbm(bmhd(4, 0, 1), cmap, body),
            'no colour map': ilbm(bmhd(4, 4, 1), body),
            'masking 4': ilbm(bmhd(4, 4, 1, masking=4), cmap, body),
            'short header': ilbm(chunk(b'BMHD', bytes(18)), cmap, body),
            'cut body': ilbm(bmhd(4, 4, 1), cmap, body)[:-10],
            'cut packed body': ilbm(bmhd(4, 4, 1, compression=1), cmap, chunk(b'BODY', b'\x01\0\0\x01\0')),
            'unknown start': b'JUNK' + bytes(20),
            'tiny': b'FORM',
            'dest depth 0': ilbm(bmhd(4, 4, 1), cmap, chunk(b'DEST', bytes(8)), body),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertEqual(self.decode(data)[0][0], -30501)


class HeaderTable(Base):
    def test_every_header_is_an_image_or_a_refusal(self):
        cases = list(header_table())
        paths = []
        for i, case in enumerate(cases):
            paths.append(self.path('h%d.iff' % i))
            save(paths[-1], case[1])
        out = subprocess.run([PROBE, 'answers', *paths], capture_output=True, timeout=600)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors='replace')[-3000:])
        lines = out.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(cases))
        for (name, _, w, result, channels), line in zip(cases, lines):
            with self.subTest(name):
                got = [int(v) for v in line.split()]
                self.assertEqual(got[0], result)
                if result == 0:
                    self.assertEqual(got[1:], [w, 2, channels])


class Stream(Base):
    def test_blocks_seeks_and_end(self):
        base = self.path('stream')
        lines = {l.split()[0]: [int(v) for v in l.split()[1:]] for l in
                 subprocess.run([PROBE, 'stream', base], capture_output=True, check=True,
                                timeout=60).stdout.decode().splitlines()}
        block = 31 * 512
        # Before close only one whole block is in the file; the rest comes at close.
        self.assertEqual(lines['write20000'], [0, block, 20000])
        self.assertEqual(lines['write4at4'], [0, 0, 12])
        self.assertEqual(load(base + '.w2'), b'xxxxABCDxxxx')
        self.assertEqual(lines['read20000'], [0, 20000, 1])
        # The bytes changed in the file after the block was read stay unseen.
        self.assertEqual(lines['seekback'], [0, 0, 64, 1])
        self.assertEqual(lines['pastend'], [0, -39, 10, 1, 40000])
        self.assertEqual(lines['restart'], [0, 0, 2, 1, 5])


class Estimate(unittest.TestCase):
    def test_large_estimates_clamp(self):
        # 24 planes: 48 + 24 (r / 64 + 2) h and 48 + 24 (r + r / 128 + 1) h + 1 (the body's pad
        # byte), r the even row bytes.
        r = ((4000 + 15) >> 3) & ~1
        self.assertEqual(probe('estimate', 'rgb', 4000, 3000),
                         [str(48 + 24 * (r // 64 + 2) * 3000), str(48 + 24 * (r + r // 128 + 1) * 3000 + 1)])
        r = ((65535 + 15) >> 3) & ~1
        self.assertEqual(probe('estimate', 'rgb', 65535, 65535),
                         [str(48 + 24 * (r // 64 + 2) * 65535), str(2 ** 31 - 1)])


class Packers(unittest.TestCase):
    def test_byterun1(self):
        # Runs become 1 - n; -128 is read as a run of 129.
        self.assertEqual(probe('byterun1', 'aa' * 200), ['81aa' + 'b9aa'])
        self.assertEqual(probe('unbyterun1', '8007', 129), ['2', '07' * 129])
        self.assertEqual(probe('byterun1', '0102030405'), ['040102030405'])
        self.assertEqual(probe('byterun1', '01020202'), ['0001fe02'])
        self.assertEqual(probe('byterun1', '0102'), ['010102'])
        rnd = random.Random(3)
        for n in (1, 2, 3, 127, 128, 129, 300):
            data = bytes(rnd.choice((0, 0, 0, 1, 2)) for _ in range(n)).hex()
            packed = probe('byterun1', data)[0]
            self.assertEqual(probe('unbyterun1', packed, n), [str(len(packed) // 2), data])

    def test_maya_rle(self):
        # Stretches of two or more equal bytes are runs of at most 128 (h = 0x80 | n - 1).
        self.assertEqual(probe('mayarle', 'aa' * 129), ['ffaa80aa'])
        self.assertEqual(probe('mayarle', '010203'), ['02010203'])
        self.assertEqual(probe('mayarle', '01020203'), ['0001810200' + '03'])


def maya(w, h, tiles, flags=1, bytes16=False, compression=1):
    tbhd = chunk(b'TBHD', struct.pack('>IIHHIHHIII', w, h, 1, 1, flags, 1 if bytes16 else 0,
                                      len(tiles), compression, 0, 0), 4)
    inner = b'TBMP' + b''.join(chunk(*(t if isinstance(t, tuple) else (b'RGBA', t)), 4) for t in tiles)
    body = b'CIMG' + tbhd + b'FOR4' + struct.pack('>I', len(inner)) + inner
    return b'FOR4' + struct.pack('>I', len(body)) + body


def maya_pack(plane):
    """Runs of equal bytes as 0x80 | (n - 1), value; other bytes as n - 1 and the bytes."""
    out, i, n = bytearray(), 0, len(plane)
    while i < n:
        run = 1
        while i + run < n and run < 128 and plane[i + run] == plane[i]:
            run += 1
        if run >= 2:
            out += bytes([0x80 | (run - 1), plane[i]])
            i += run
            continue
        j = i + 1
        while j < n and j - i < 128 and not (j + 1 < n and plane[j] == plane[j + 1]):
            j += 1
        out += bytes([j - i - 1]) + plane[i:j]
        i = j
    return bytes(out)


def zbuf_tile(x1, y1, x2, y2, depths, packed):
    raw = [struct.pack('<f', z) for z in depths]
    if packed:
        return struct.pack('>HHHH', x1, y1, x2, y2) + b''.join(maya_pack(bytes(v[k] for v in raw)) for k in range(4))
    return struct.pack('>HHHH', x1, y1, x2, y2) + b''.join(raw)


class MayaFiles(Base):
    def image(self, w, h, ch, bps, seed, flat=False):
        rnd = random.Random(seed)
        if flat:
            levels = [rnd.randrange(256 ** bps) for _ in range(4)]
            return [[[levels[(x // 9 + y // 5 + c) % 4] for c in range(ch)] for x in range(w)] for y in range(h)]
        return [[[rnd.randrange(256 ** bps) for _ in range(ch)] for _ in range(w)] for _ in range(h)]

    def tiles(self, img, w, h, ch, bps, packed):
        out = []
        for ty in range(0, h, 64):
            for tx in range(0, w, 64):
                x2, y2 = min(tx + 64, w) - 1, min(ty + 64, h) - 1
                # Maya rows count from the bottom; channels stored reversed.
                px = [[img[h - 1 - y][x][::-1] for x in range(tx, x2 + 1)] for y in range(ty, y2 + 1)]
                head = struct.pack('>HHHH', tx, ty, x2, y2)
                if packed:
                    # All high-byte planes, then all low-byte planes.
                    data = b''.join(maya_pack(bytes((p[c] >> (8 * (bps - 1 - byte))) & 255 for row in px for p in row))
                                    for byte in range(bps) for c in range(ch))
                # Packing that does not shrink a tile leaves it raw.
                if not packed or len(data) >= len(px) * len(px[0]) * ch * bps:
                    data = b''.join(v.to_bytes(bps, 'big') for row in px for p in row for v in p)
                out.append(head + data)
        return out

    def test_tiles_read_into_place(self):
        for w, h, ch, bps, packed in [(100, 70, 3, 1, False), (65, 65, 4, 2, False), (1, 1, 3, 1, False),
                                      (64, 64, 4, 1, False), (100, 70, 3, 1, True), (65, 65, 4, 2, True),
                                      (64, 64, 4, 1, True)]:
            with self.subTest(w=w, h=h, ch=ch, bps=bps, packed=packed):
                img = self.image(w, h, ch, bps, w + h, flat=packed)
                data = maya(w, h, self.tiles(img, w, h, ch, bps, packed), 1 | (2 if ch == 4 else 0), bps == 2)
                res, colour = self.decode(data)
                self.assertEqual(res[:5], [0, w, h, ch, bps])
                self.assertEqual(colour[3], b''.join(v.to_bytes(bps, 'big') for row in img for p in row
                                                     for v in p[:3]))
                if ch == 4:
                    alpha = read_pnm(self.path('out.ppm') + '.3.pgm')[3]
                    self.assertEqual(alpha, b''.join(p[3].to_bytes(bps, 'big') for row in img for p in row))

    def test_alpha_alone_reads_as_one_grey_plane(self):
        w, h = 70, 65
        for bps, packed in ((1, True), (1, False), (2, True)):
            with self.subTest(bps=bps, packed=packed):
                img = self.image(w, h, 1, bps, 12, flat=packed)
                res, grey = self.decode(maya(w, h, self.tiles(img, w, h, 1, bps, packed), flags=2, bytes16=bps == 2))
                self.assertEqual(res[:5], [0, w, h, 1, bps])
                self.assertEqual(grey[3], b''.join(p[0].to_bytes(bps, 'big') for row in img for p in row))

    def test_depth_buffer(self):
        w, h = 3, 2
        colour = struct.pack('>HHHH', 0, 0, w - 1, h - 1) + bytes(range(18))
        graded = [0.5, 1.25, -2.0, 7.0, 3.0, 1.0]  # Maya rows, bottom first
        lo, hi = min(graded), max(graded)
        for packed in (False, True):
            with self.subTest(packed=packed):
                zbuf = (b'ZBUF', zbuf_tile(0, 0, w - 1, h - 1, graded, packed))
                res, _ = self.decode(maya(w, h, [colour, zbuf], flags=1 | 4))
                self.assertEqual(res[:4], [0, w, h, 4])
                depth = read_pnm(self.path('out.ppm') + '.3.pgm')[3]
                expect = [int((z - lo) * 255 / (hi - lo) + 0.5) for z in graded]
                # Top-down rows of the image are the Maya rows reversed.
                self.assertEqual(list(depth), expect[3:] + expect[:3])
        # One depth everywhere, or no depth tile at all: every depth reads as 0.
        for tiles in ([colour, (b'ZBUF', zbuf_tile(0, 0, w - 1, h - 1, [2.5] * 6, False))], [colour]):
            res, _ = self.decode(maya(w, h, tiles, flags=1 | 4))
            self.assertEqual(res[:4], [0, w, h, 4])
            self.assertEqual(list(read_pnm(self.path('out.ppm') + '.3.pgm')[3]), [0] * 6)

    def test_depths_that_are_not_finite(self):
        # A NaN or an infinity stays out of the spread and reads as 0; the finite depths
        # keep the scale they have among themselves.
        w, h = 3, 2
        colour = struct.pack('>HHHH', 0, 0, w - 1, h - 1) + bytes(range(18))
        nan, inf = float('nan'), float('inf')
        cases = [('nan', [0.5, nan, -2.0, 7.0, 3.0, 1.0]),
                 ('+inf', [0.5, 1.25, inf, 7.0, 3.0, 1.0]),
                 ('-inf', [0.5, 1.25, -2.0, -inf, 3.0, 1.0]),
                 ('both', [inf, 1.25, -2.0, -inf, 3.0, nan]),
                 ('all equal', [2.5, 2.5, inf, 2.5, -inf, 2.5]),
                 ('all finite', [0.5, 1.25, -2.0, 7.0, 3.0, 1.0]),
                 ('none finite', [nan, inf, -inf, nan, inf, -inf])]

        def plane(depths):
            finite = [z for z in depths if z == z and abs(z) != inf]
            lo, hi = (min(finite), max(finite)) if finite else (0, 0)
            return [int((z - lo) * 255 / (hi - lo) + 0.5) if hi > lo and z in finite else 0 for z in depths]

        for name, depths in cases:
            for packed in (False, True):
                with self.subTest(name, packed=packed):
                    zbuf = (b'ZBUF', zbuf_tile(0, 0, w - 1, h - 1, depths, packed))
                    res, _ = self.decode(maya(w, h, [colour, zbuf], flags=1 | 4))
                    self.assertEqual(res[:4], [0, w, h, 4])
                    expect = plane(depths)
                    # Top-down rows of the image are the Maya rows reversed.
                    self.assertEqual(list(read_pnm(self.path('out.ppm') + '.3.pgm')[3]), expect[3:] + expect[:3])

    def test_chunk_sizes_past_two_gigabytes_and_a_file_ending_in_a_chunk_head(self):
        tile = struct.pack('>HHHH', 0, 0, 1, 1) + bytes(range(12))
        good = maya(2, 2, [tile])
        cases = [('id alone', b'ZBUF', 0), ('id and half a size', b'JUNK\x00\x00', 0),
                 ('padded size just under 2 GB', b'JUNK' + struct.pack('>I', 0x7FFFFFFC), 0),
                 ('padded size 2 GB', b'JUNK' + struct.pack('>I', 0x7FFFFFFD), -39),
                 ('largest size', b'JUNK' + struct.pack('>I', 0xFFFFFFFF), -39)]
        for name, tail, result in cases:
            with self.subTest(name):
                res, colour = self.decode(good + tail)
                self.assertEqual(res[0], result)
                if result == 0:
                    self.assertEqual(res[:4], [0, 2, 2, 3])
                    # Rows top-down, channels reversed from the file's bottom-up tile.
                    rows = [tile[8 + 6 * y:14 + 6 * y] for y in (1, 0)]
                    self.assertEqual(colour[3], b''.join(bytes(row[3 * x:3 * x + 3][::-1]) for row in rows
                                                         for x in range(2)))

    def test_raw_tile_whose_size_counts_absent_padding(self):
        # A 1 x 1 tile of three raw bytes whose size says 12 (its padding counted) in a
        # file that ends after the three bytes, as OpenImageIO writes it.
        data = bytearray(maya(1, 1, [struct.pack('>HHHH', 0, 0, 0, 0) + bytes([10, 20, 30])])[:-1])
        last = data.rindex(b'RGBA')
        data[last + 4:last + 8] = struct.pack('>I', 12)
        for at in (4, data.index(b'TBMP') - 4):
            data[at:at + 4] = struct.pack('>I', struct.unpack('>I', data[at:at + 4])[0] - 1)
        res, colour = self.decode(bytes(data))
        self.assertEqual(res[:4], [0, 1, 1, 3])
        self.assertEqual(colour[3], bytes([30, 20, 10]))
        # Without all three bytes the tile is cut.
        self.assertEqual(self.decode(bytes(data[:-1]))[0][0], -30501)

    def test_bad_tiles(self):
        good = struct.pack('>HHHH', 0, 0, 1, 1) + bytes(12)
        cases = {'x2 past width': struct.pack('>HHHH', 0, 0, 2, 1) + bytes(18),
                 'x1 above x2': struct.pack('>HHHH', 1, 0, 0, 1) + bytes(12),
                 'y2 past height': struct.pack('>HHHH', 0, 0, 1, 2) + bytes(18),
                 'cut tile': good[:-4]}
        self.assertEqual(self.decode(maya(2, 2, [good]))[0][0], 0)
        for name, tile in cases.items():
            with self.subTest(name):
                data = maya(2, 2, [tile])
                if name == 'cut tile':
                    data = maya(2, 2, [good])[:-6]
                self.assertEqual(self.decode(data)[0][0], -30501)
        # Tiles wider than 64 are refused even inside a large image.
        wide = struct.pack('>HHHH', 0, 0, 64, 0) + bytes(65 * 3)
        self.assertEqual(self.decode(maya(100, 2, [wide]))[0][0], -30501)


@unittest.skipUnless(shutil.which('oiiotool') and shutil.which('iinfo') and shutil.which('idiff'),
                     'openimageio-tools missing')
class OpenImageIOFiles(Base):
    """8-bit Maya files both ways against OpenImageIO. Its 16-bit files do not read back
    to their own source in the packaged version, so they judge nothing here; neither do
    its decodes of files whose last tile is not a multiple of four bytes long."""

    def test_oiiotool_files_and_ours(self):
        # OpenImageIO states a raw tile's size with its padding counted and ends the file
        # without that padding; 1 x 1, 3 x 2 and 65 x 65 end in such a tile.
        self.both_ways([(1, 1), (3, 2), (64, 64), (65, 65), (100, 70)])

    def both_ways(self, sizes):
        for w, h in sizes:
            with self.subTest(size=(w, h)):
                rnd = random.Random(w * 1000 + h)
                src = self.path('src.ppm')
                save(src, b'P6\n%d %d\n255\n' % (w, h) + bytes(rnd.randrange(256) for _ in range(w * h * 3)))
                theirs, back = self.path('theirs.iff'), self.path('back.ppm')
                subprocess.run(['oiiotool', src, '-o', theirs], check=True)
                subprocess.run(['oiiotool', theirs, '-o', back], check=True)
                last_raw = 3 * (w - (w - 1) // 64 * 64) * (h - (h - 1) // 64 * 64)
                out = self.path('ours.ppm')
                self.assertEqual(probe('decode', theirs, out)[:4], ['0', str(w), str(h), '3'])
                self.assertEqual(read_pnm(out), read_pnm(src))
                # The packaged OpenImageIO misreads its own files that end that way.
                if last_raw % 4 == 0:
                    self.assertEqual(read_pnm(out), read_pnm(back))
                ours = self.path('ours.iff')
                self.assertEqual(probe('encode', 'rgb', src, ours, 'maya')[0], '0')
                info = subprocess.run(['iinfo', '-v', ours], capture_output=True, text=True, check=True).stdout
                self.assertIn('%d x %d, 3 channel, uint8 iff' % (w, h), ' '.join(info.split()))
                self.assertIn('compression: "rle"', info)
                self.assertEqual(subprocess.run(['idiff', ours, src], capture_output=True).returncode, 0)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--probe', required=True)
    args, rest = parser.parse_known_args()
    PROBE = args.probe
    unittest.main(argv=[sys.argv[0], *rest])
