#!/usr/bin/env python3
"""Makes the image fixtures, small files whose images a save must keep. Each page is 200 x 200
points and draws one 24 x 16 image over the rectangle 20 20 100 80 (from the bottom left), of
one colour but for the corner samples where said, under a line of text ("Page N"); the test reads
the colours it draws.
Run from this folder; needs ImageMagick's convert for the JPEG and CCITT data.

repair-cr-streams.pdf    two pages; the cross-reference rows and startxref point at nothing, so
                         every object must be found by walking the file; each "stream" keyword is
                         followed by a carriage return alone; the headers "N 0 obj" follow CR, LF
                         and CR LF in turn, some with "<<" right after "obj"; every /Length is
                         wrong (one is a reference to an object after the stream, itself wrong),
                         and one "endstream" follows the data without a line end. Page 1 draws a
                         grey image without a filter whose first sample is 0x0A, page 2 a JPEG.
cr-exact-length.pdf      one page; its image's "stream" keyword is followed by CR alone, its first
                         sample is 0x0A (a line feed to a reader that takes CR LF), /Length is
                         right and "endstream" follows the data without a line end: the corner
                         samples (0x0A, 0x20) must stay where they are.
hex-dct-empty-parms.pdf  two pages whose JPEGs are filtered [/ASCIIHexDecode /DCTDecode] with
                         /DecodeParms [] (an empty array); the second's hex digits start with a
                         line feed.
filter-chains.pdf        one page per chain: ASCII85, Flate, RunLength and LZW before DCT; the
                         abbreviated names; ASCIIHex before Flate with a PNG predictor; ASCIIHex
                         before CCITT; with DecodeParms empty, shorter than the chain, holding
                         null, a reference, or null itself.
"""
import base64
import binascii
import subprocess
import zlib

WIDTH, HEIGHT = 24, 16


def convert(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True).stdout


def jpeg(colour, gray=False):
    args = ["-size", "%dx%d" % (WIDTH, HEIGHT), "xc:" + colour, "-quality", "95", "-strip"]
    if gray:
        args += ["-colorspace", "Gray"]
    return convert(*args, "jpg:-")


def ccitt_g4_black():
    # ImageMagick's raw Group 4 codes of an all-black picture.
    pbm = convert("-size", "%dx%d" % (WIDTH, HEIGHT), "xc:black", "pbm:-")
    return subprocess.run(["convert", "pbm:-", "group4:-"], input=pbm, check=True, capture_output=True).stdout


def hexed(data):
    return binascii.hexlify(data) + b">"


def a85(data):
    return base64.a85encode(data) + b"~>"


def run_length(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out) + b"\x80"


def lzw(data):
    """LZW codes of 9 to 12 bits, early change 1, as the LZWDecode filter reads them."""
    table = {bytes([i]): i for i in range(256)}
    next_code, width = 258, 9
    acc = bits = 0
    out = bytearray()

    def emit(code):
        nonlocal acc, bits
        acc = (acc << width) | code
        bits += width
        while bits >= 8:
            bits -= 8
            out.append((acc >> bits) & 0xFF)

    emit(256)
    word = b""
    for byte in data:
        longer = word + bytes([byte])
        if longer in table:
            word = longer
            continue
        emit(table[word])
        table[longer] = next_code
        next_code += 1
        if next_code + 1 > (1 << width) and width < 12:
            width += 1
        word = bytes([byte])
    if word:
        emit(table[word])
    emit(257)
    if bits:
        out.append((acc << (8 - bits)) & 0xFF)
    return bytes(out)


def png_up_rows(samples, row_bytes):
    """Rows behind PNG predictor bytes, all "Up" (2)."""
    out = bytearray()
    previous = bytes(row_bytes)
    for y in range(0, len(samples), row_bytes):
        row = samples[y:y + row_bytes]
        out.append(2)
        out += bytes((row[i] - previous[i]) & 0xFF for i in range(row_bytes))
        previous = row
    return bytes(out)


def image(entries, data):
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d " % (WIDTH, HEIGHT) + entries + b" /Length %LEN% >>", data)


def page_objects(images):
    """Catalog, page tree, then per page: the page, its contents and its image; the font last."""
    count = len(images)
    font = 3 + 3 * count
    kids = b" ".join(b"%d 0 R" % (3 + 3 * i) for i in range(count))
    objects = [(b"<< /Type /Catalog /Pages 2 0 R >>", None),
               (b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % count, None)]
    for i, picture in enumerate(images):
        number = 3 + 3 * i
        objects.append((b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %d 0 R /Resources "
                        b"<< /XObject << /Im1 %d 0 R >> /Font << /F1 %d 0 R >> >> >>" % (number + 1, number + 2, font), None))
        content = b"q 100 0 0 80 20 20 cm /Im1 Do Q BT /F1 14 Tf 20 150 Td (Page %d) Tj ET" % (i + 1)
        objects.append((b"<< /Length %LEN% >>", content))
        objects.append(picture)
    objects.append((b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", None))
    return objects


def write(path, objects, header_eol=lambda n: b"\n", stream_eol=b"\n", before_endstream=lambda n: b"\n",
          length=lambda n, real: b"%d" % real, broken_xref=False):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, (dictionary, data) in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj" % number + header_eol(number)
        if data is None:
            out += dictionary + b"\nendobj\n"
        else:
            out += dictionary.replace(b"%LEN%", length(number, len(data))) + b"\nstream" + stream_eol + data
            out += before_endstream(number) + b"endstream\nendobj\n"
    table = len(out)
    size = len(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for offset in offsets:
        # A broken table's rows point inside the objects, never at a header.
        out += b"%010d 00000 n \n" % (offset + 5 if broken_xref else offset)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, table + 40 if broken_xref else table)
    with open(path, "wb") as f:
        f.write(out)


def gray_samples(first, last, fill=0xC0):
    samples = bytearray([fill]) * (WIDTH * HEIGHT)
    samples[0] = first
    samples[-1] = last
    return bytes(samples)


def repair_cr_streams():
    raw = image(b"/ColorSpace /DeviceGray /BitsPerComponent 8", gray_samples(0x0A, 0xC0))
    photo = image(b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg("#2040c0"))
    objects = page_objects([raw, photo])
    # The JPEG's length is the last object, written after it and wrong as well.
    jpeg_number = 8
    objects.append((b"17", None))
    length_number = len(objects)
    write("repair-cr-streams.pdf", objects,
          header_eol=lambda n: [b"\r", b"\n", b"\r\n", b""][n % 4],
          stream_eol=b"\r",
          before_endstream=lambda n: b"" if n == 5 else b"\r\n" if n % 2 else b"\n",
          length=lambda n, real: b"%d 0 R" % length_number if n == jpeg_number else b"%d" % (real + 9 if n % 2 else max(real - 7, 1)),
          broken_xref=True)


def cr_exact_length():
    raw = image(b"/ColorSpace /DeviceGray /BitsPerComponent 8", gray_samples(0x0A, 0x20))
    write("cr-exact-length.pdf", page_objects([raw]), stream_eol=b"\r", before_endstream=lambda n: b"")


def hex_dct_empty_parms():
    images = [image(b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/ASCIIHexDecode /DCTDecode] /DecodeParms []",
                    hexed(jpeg("#c03020"))),
              image(b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/ASCIIHexDecode /DCTDecode] /DecodeParms []",
                    b"\n" + hexed(jpeg("#404040", gray=True)))]
    write("hex-dct-empty-parms.pdf", page_objects(images))


def filter_chains():
    rgb = b"/ColorSpace /DeviceRGB /BitsPerComponent 8 "
    photo = jpeg("#20a040")
    samples = bytes([0xE0, 0x80, 0x20]) * (WIDTH * HEIGHT)
    chains = [
        (b"/Filter [/ASCII85Decode /DCTDecode] /DecodeParms [null]", a85(photo)),
        (b"/Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]", zlib.compress(photo)),
        (b"/Filter [/RunLengthDecode /DCTDecode] /DecodeParms [<< >> << >>]", run_length(photo)),
        (b"/Filter [/LZWDecode /DCTDecode] /DecodeParms []", lzw(photo)),
        (b"/Filter [/AHx /DCT] /DecodeParms [null]", hexed(photo)),
        (b"/Filter [/FlateDecode /DCTDecode] /DecodeParms null", zlib.compress(photo)),
        (b"/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Colors 3 /Columns %d >>]" % WIDTH,
         hexed(zlib.compress(png_up_rows(samples, 3 * WIDTH)))),
        (b"/Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null]", a85(zlib.compress(samples))),
        (b"/Filter [/ASCIIHexDecode /DCTDecode] /DecodeParms %d 0 R", hexed(photo)),
    ]
    # The reference names the last object: the pages' three each, the font, then itself.
    parms_number = 2 + 3 * (len(chains) + 1) + 2
    images = [image(rgb + (entries % parms_number if b"%d" in entries else entries), data) for entries, data in chains]
    images.append(image(b"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/ASCIIHexDecode /CCITTFaxDecode] "
                        b"/DecodeParms [null << /K -1 /Columns %d /Rows %d >>]" % (WIDTH, HEIGHT), hexed(ccitt_g4_black())))
    objects = page_objects(images)
    objects.append((b"[]", None))
    assert len(objects) == parms_number
    write("filter-chains.pdf", objects)


if __name__ == "__main__":
    repair_cr_streams()
    cr_exact_length()
    hex_dct_empty_parms()
    filter_chains()
