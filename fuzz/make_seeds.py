#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: corpus/NAME/, and regressions/NAME/
for the inputs of faults found by fuzzing and mended since (inputs libFuzzer
saved from a run are copied into regressions/NAME/ as they are). The test
command runs every target over both. Run from anywhere: python3 fuzz/make_seeds.py

Each target cuts its input with libFuzzer's FuzzedDataProvider, which takes
strings and the remaining bytes from the front and integers from the back. The
Input class below builds bytes the same way round.
"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "tests" / "fixtures"


class Input:
    def __init__(self):
        self.front = b""
        self.back = []  # bytes in the order the target consumes them from the end
        self.rest = b""

    def int(self, value, low=0, high=255):
        """An integer in [low, high] of at most 256 values, taken from one byte."""
        assert low <= value <= high and high - low < 256
        self.back.append(value - low)
        return self

    def int2(self, value, low, high):
        """An integer in [low, high] of 257 to 65536 values, taken from two bytes."""
        assert low <= value <= high and 256 <= high - low < 65536
        self.back += [(value - low) >> 8, (value - low) & 255]
        return self

    def string(self, text, max_length=None):
        """What ConsumeRandomLengthString(max_length) gives back as `text`."""
        self.front += text.replace(b"\\", b"\\\\")
        if max_length is None or len(text) < max_length:
            self.front += b"\\x"
        return self

    def bytes(self, data):
        self.front += data
        return self

    def remaining(self, data):
        self.rest = data
        return self

    def build(self):
        return self.front + self.rest + bytes(reversed(self.back))


def gbk(text):
    return text.encode("gbk")


def fixture(path, size):
    return (FIXTURES / path).read_bytes()[:size]


def write(folder, name, data):
    path = HERE / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


# --- marker: switches, max length, position bytes, markers, prefix, suffix, text
ALPHABET, IGNORE_CASE, PLACEHOLDER_START, PLACEHOLDER_END, KEEP_START, KEEP_END = 1, 2, 4, 8, 16, 32


def marker(source, start, end, switches=0, max_length=0, position=1, prefix=b"", suffix=b""):
    seed = Input().int(switches)
    if max_length == 0:
        seed.int(0, 0, 3)
    else:
        seed.int(1, 0, 3).int(max_length, 1, 40)
    # Three position bytes: the last picks the kind, 3 means "small", then a byte.
    if position == 1:
        seed.bytes(b"\x00\x00\x00")
    else:
        seed.bytes(bytes([0, position + 2, 3]))
    seed.string(start, 40).string(end, 40).string(prefix, 8).string(suffix, 8)
    return seed.remaining(source).build()


def marker_seeds():
    feed = gbk(fixture("home_feed.html", 900).decode("utf-8", "ignore"))
    version = gbk("<p>软件版本：1.2</p>")
    corpus = {
        "version": marker(version, gbk("<p>软件版本："), b"</p>"),
        "version_no_end": marker(gbk("<p>软件版本：1.2"), gbk("<p>软件版本："), b"</p>"),
        "placeholder": marker(b'a data-srcset="v" b', b"data-srcset=", b"",
                              PLACEHOLDER_START | PLACEHOLDER_END),
        "two_pieces": marker(b'data-srcset="1" data-srcset="2"', b'srcset="', b'"'),
        "quotes": marker(b'"a"b"c"', b'"', b'"', KEEP_START | KEEP_END),
        "max_length": marker(b"<t>" + b"x" * 19 + b"</t><t>" + gbk("十个汉字的标题真长呀") + b"</t>",
                             b"<t>", b"</t>", max_length=20),
        "prefix": marker(b"<t>" + b"x" * 19 + b"</t>", b"<t>", b"</t>", max_length=20, prefix=b"p",
                         suffix=b"s"),
        "double_byte": marker(b"\xB0\xA1\xB0\xA1\xA1\xB0", b"\xA1\xB0", b"\xB0"),
        "empty_markers": marker(b"abc", b"", b""),
        "empty_text": marker(b"", b"a", b"b"),
        "left_of": marker(b"name=value", b"name", b"="),
        "position": marker(b"a=1;a=2;a=3;", b"a=", b";", position=5),
        "ignore_case": marker(b"Content-TYPE: a\r\n", b"content-", b"TYPE", IGNORE_CASE),
        "alphabet": marker(bytes(range(64)), b"\x04", b"\x05", ALPHABET),
        "home_feed": marker(feed, b'data-srcset="', b'"', KEEP_END),
    }
    regressions = {
        # The second byte of 丄 (81 41) is not the letter A: 乤 (81 61) does not match it.
        "second_byte_folded": marker(b"x\x81\x61y", b"\x81\x41", b"y", IGNORE_CASE),
        # The steps find the end marker at the first byte after the second start
        # marker: the pieces are "S\x81E" and "".
        "end_reuse": marker(b"S\x81S\x81EE", b"S\x81", b"E"),
    }
    return corpus, regressions


# --- header_rules: switches, separator, first text, second text
DELETED, COOKIE_SEPARATOR = 2, 4


def headers(first, second=b"", separator=b"\r\n", switches=0):
    return Input().int(switches).string(separator, 4).string(first).remaining(second).build()


def header_seeds():
    corpus = {
        "header_lines": headers(b"content-type: text/html\r\nx-requested-with:XMLHttpRequest\r\n\r\n"
                                b"content-TYPE: a\r\na--b: c\r\nno colon\r\n:empty name\r\n",
                                b"\r\nuser-agent: x\r\n"),
        "cookies": headers(b"a=1; b=2", b"b=3; c=4", b"; "),
        "deleted": headers(b"a=1; b=2", b"a=deleted", b"; "),
        "spaces": headers(b" a=1 ;", b"", b"; "),
        "no_equals": headers(b"flag", b"x=1; a=1; a=2; a=1", switches=COOKIE_SEPARATOR),
        "semicolons": headers(b"a=1;", b"b=2;", switches=DELETED),
        "wide_blank": headers(b"\xA1\xA1 name\xB0\xA1 : \xA1\xA1value\xA1\xA1", b"\xB0\xA1=1; \xB0\xA1=2"),
        "alphabet": headers(bytes(range(48)), bytes(range(48, 96)), switches=1),
    }
    regressions = {
        # A line ending in a byte of 0x80 or more keeps the CR LF after it as a
        # line break: the result never ends in CR LF.
        "lead_before_crlf": headers(b":\xB0\r\n", b"X-Name: \xC3\xA9\r\nLocation: /next\r\n"),
    }
    return corpus, regressions


# --- charset_table: switches, skip count, data
FROM_GBK, BUILT, SKIP = 1, 2, 4


def table(data, switches=0, skip=None):
    seed = Input().int(switches)
    if skip is not None:
        seed.int(skip, 0, 64)
    return seed.remaining(data).build()


def charset_table_seeds():
    feed = fixture("home_feed.html", 700)
    corpus = {
        "utf8_notice": table("公告".encode()),
        "utf8_mark": table(b"\xEF\xBB\xBF" + "海报".encode(), SKIP, 2),
        "utf8_home_feed": table(feed),
        "utf8_missing": table("a😀€\u00a0é".encode()),
        "utf8_invalid": table(b"\x41\xE0\x80 \xFA\xBE \xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80 \xE5\x85"),
        "utf8_built": table(bytes(range(0, 256, 3)), BUILT),
        "gbk_notice": table(b"\xB9\xAB\xB8\xE6", FROM_GBK),
        "gbk_home_feed": table(gbk(feed.decode("utf-8", "ignore")), FROM_GBK | SKIP, 5),
        "gbk_odd": table(b"\x80a\x81\x30\xFF\xFE\xFE\x81\x7F\xB0", FROM_GBK),
        "gbk_built": table(bytes(range(255, 0, -2)), FROM_GBK | BUILT),
    }
    return corpus, {}


# --- charset_names: switches, two names (list index or raw), skip count, data
NAMES = ["", "UTF-8", "utf-8", "UTF8", "utf8", "GBK", "gbk", "GB2312", "gb2312", "EUC-CN", "GB18030", "CP936",
         "BIG5", "BIG5-HKSCS", "CP950", "SHIFT_JIS", "EUC-JP", "EUC-KR", "ISO-2022-JP", "ISO-2022-KR", "UTF-16",
         "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-7", "UCS-2", "ISO-8859-1", "WINDOWS-1252", "KOI8-R", "ASCII",
         "UTF-8//IGNORE", "GBK//TRANSLIT", "GB2312//IGNORE", "//", "UTF-8//"]
WITH_SKIP, CUT = 1, 2


def names(data, from_name, to_name, switches=0, skip=None):
    seed = Input().int(switches)
    for name in (from_name, to_name):
        if name in NAMES:
            seed.int(1, 0, 7).int(NAMES.index(name), 0, len(NAMES) - 1)
        else:
            seed.int(0, 0, 7).string(name.encode(), 24)
    if skip is not None:
        seed.int(skip, 0, 16)
    return seed.remaining(data).build()


def charset_names_seeds():
    text = fixture("home_feed.html", 600).decode("utf-8", "ignore")
    corpus = {
        "defaults": names(text.encode(), "", ""),
        "gbk_to_utf8": names(gbk(text), "GBK", "utf-8"),
        "gb2312": names(text.encode(), "utf-8", "GB2312", WITH_SKIP, 3),
        "big5": names("繁體中文".encode("big5"), "BIG5", "UTF-16"),
        "shift_jis": names("日本語".encode("shift_jis"), "SHIFT_JIS", "GBK"),
        "iso_2022_jp": names("日本語".encode("iso2022_jp"), "ISO-2022-JP", "UTF-8"),
        "utf16": names("海报".encode("utf-16"), "UTF-16", "GBK"),
        "raw_name": names(b"abc", "latin1", "UTF-8"),
        "unknown": names(b"abc", "no-such-charset", "GBK"),
    }
    regressions = {
        # GB2312 swallows bytes it then reports as a cut character: the
        # conversion reads past the data.
        "gb2312_cut": names(b"\x00a\xF9", "gb2312", ""),
        "gb2312_bad_bytes": names(b"\xC2\xCB\xFF\xFF\xEF\xBB\xBF\xFF\xFF", "GB2312", ""),
        "gb2312_upper_cut": names(gbk("乐视") + b"\xC0", "GB2312", "GBK"),
    }
    return corpus, regressions


# --- unicode_escape: switches, then the text (or the text to escape and the escapes)
ENCODE = 1


def escapes(text):
    return Input().int(0).remaining(text).build()


def encoded(text, choices):
    seed = Input().int(ENCODE).string(text)
    for upper, kind in choices:
        seed.int(upper, 0, 1).int(kind, 0, 6)
    return seed.build()


def unicode_escape_seeds():
    corpus = {
        "slashes": escapes(b"https:\\u002F\\u002Fimg.example.com\\u002Fa.jpg"),
        "json_slash": escapes(b"a\\/b\\\\c"),
        "percent": escapes(b"a%20b%u4E2D%zz%"),
        "plain": escapes(gbk("海报 it's\r\nok")),
        "placeholders": escapes(b"{$}x\xA1\xAF"),
        "leading_cr": escapes(b"\rabc"),
        "empty": escapes(b""),
        "lone_line_feed": escapes(b"a\nb"),
        "trailing_backslash": escapes(b"abc\\"),
        "octal_hex": escapes(b"\\101\\x41\\0\\u00e9\\ud83d\\ude00"),
        "encoded": encoded(gbk("中/a%\\\r\n'"), [(i % 2, i % 7) for i in range(9)]),
    }
    return corpus, {}


# --- regex: switches (mode, flags); mode 0 a site pattern's number and the subject,
# mode 2 the calls and steps of a sequence, mode 3 a search of a text in pieces
SITE_PATTERN_FIXTURES = ["qq/index.html", "qq/index.html", "youku/index.html", "youku/index.html",
                         "letv/index.html", "sohu/movie.html", "sohu/drama.html", "sohu/comic.html",
                         "letv/index.html"]  # the table's patterns in order, then the charset pattern
CASE_SENSITIVE, SINGLE_LINE, FIRST_ONLY, QUOTE_ESCAPES = 4, 8, 16, 32


def regex_seeds():
    corpus = {}
    for number, page in enumerate(SITE_PATTERN_FIXTURES):
        corpus[f"site_{number}"] = Input().int(0).int(number, 0, len(SITE_PATTERN_FIXTURES) - 1) \
            .remaining(fixture(page, 4000)).build()
    corpus["backtracking"] = Input().int(1).string(b"(a+)+$").remaining(b"a" * 200 + b"!").build()
    corpus["groups"] = Input().int(1 | CASE_SENSITIVE | QUOTE_ESCAPES).string(gbk("(\\w)(海)?#引号")) \
        .remaining(gbk('x海" y" 海报"')).build()
    corpus["first_only"] = Input().int(1 | FIRST_ONLY | SINGLE_LINE).string(b"^b.") \
        .remaining(b"ab\nbc\nbd").build()
    # A sequence: two calls on one page, then Execute, copy, assignment and
    # Execute again on the copy.
    seq = Input().int(2).string(b"(b+)").string(b"abba bbb")
    seq.int(1, 1, 4).int(0).int(0).int(1).int(2)  # two calls: own pattern on the first subject; a site pattern
    steps = [(0, 0, 0, 0), (1, 1, 0, 0), (2, 2, 1, 0), (3, 1, 0, 1), (0, 0, 0, 1), (2, 0, 0, 0)]
    seq.int(len(steps), 1, 12)
    for kind, target, source, call in steps:
        seq.int(kind, 0, 3).int(target, 0, 2).int(source, 0, 2).int(call, 0, 1)
    corpus["sequence"] = seq.remaining(fixture("qq/index.html", 800)).build()
    # Searches of a text in pieces: a site pattern over a page, a run and the
    # page again; a pattern whose matches fall among a window's last starting
    # points, its literal head cut by where the text has come.
    corpus["streamed_site"] = Input().int(3).int(1).string(b"").int(64, 0, 140).int2(0, 0, 1023) \
        .int(ord("."), 0x20, 0x7E).int(1, 0, 3).remaining(fixture("qq/index.html", 800)).build()
    corpus["streamed_window_end"] = Input().int(3).int(0).string(b"<i>(\\w*)</i>").int(64, 0, 140) \
        .int2(0, 0, 1023).int(ord("-"), 0x20, 0x7E).int(0, 0, 3).remaining(b"<i>m</i>").build()
    return corpus, {}


# --- direct_http: switches, header name, cookies held on entry, address, header bytes, body
META = 1
DECLARED = ["utf-8", "UTF-8", "gbk", "gb2312", "GB2312", "big5", "shift_jis", "utf-16", "UTF-16LE", "iso-2022-jp",
            "x-unknown", "utf-7", "EUC-KR", "gb18030"]


def direct(headers, body=b"", name=b"Location", cookies=b"", address=b"http://example.com/a?b=1", declared=None):
    switches = 0 if declared is None else META | (DECLARED.index(declared) << 1)
    return Input().int(switches).string(name, 16).string(cookies, 32).string(address, 128) \
        .string(headers, 2048).remaining(body).build()


def direct_http_seeds():
    corpus = {
        "ok": direct(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1; Path=/\r\n"
                     b"Set-Cookie: b=2\r\n\r\n", fixture("letv/index.html", 600), b"Content-Type", b"x=0"),
        "redirect": direct(b"HTTP/1.1 302 Found\r\nlocation: /next\r\nLocation: /last\r\n\r\n"
                           b"HTTP/1.1 200 OK\r\nSet-Cookie: c=3;\r\n\r\n", b"", b"Location", b"a=1;"),
        "continue": direct(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 404 Not Found\nServer: x\n\nTrailer: t\r\n\r\n",
                           b"<html>\x00tail"),
        "short_status": direct(b"HTTP/1\r\nX: 1\r\n", name=b"X"),
        "gbk_page": direct(b"HTTP/1.1 200 OK\r\n\r\n", fixture("2345/index.html", 600)),
        "utf16_page": direct(b"HTTP/1.1 200 OK\r\n\r\n", "<p>海报</p>".encode("utf-16-le"), declared="utf-16"),
        "big5_page": direct(b"HTTP/1.1 200 OK\r\n\r\n", "<p>海報</p>".encode("big5"), declared="big5"),
        "address": direct(b"", address=gbk("https://h:8443/p/海报 1.jpg#top")),
    }
    return corpus, {}


# --- site_reader: switches, the site's number, one page per page of the site
SITES = [("qq", ["qq/index.html"]), ("youku", ["youku/index.html"]), ("iqiyi", ["iqiyi/index.html"]),
         ("mgtv", ["mgtv/index.html"]), ("letv", ["letv/index.html"]),
         ("sohu", ["sohu/movie.html", "sohu/drama.html", "sohu/comic.html"]), ("pptv", ["pptv/index.html"]),
         ("360", ["360/dianying.html", "360/dongman.html"]), ("2345", ["2345/index.html"])]
BLOCK, MARKERS = 1, 2


def site_reader_seeds():
    corpus = {}
    for number, (name, pages) in enumerate(SITES):
        seed = Input().int(0).int(number, 0, len(SITES) - 1)
        for page in pages[:-1]:
            seed.string(fixture(page, 4096), 4096)
        corpus[name] = seed.remaining(fixture(pages[-1], 4096)).build()
    corpus["iqiyi_markers"] = Input().int(BLOCK | MARKERS).int(2, 0, len(SITES) - 1).remaining(b"ab\x00cd").build()
    corpus["2345_block"] = Input().int(BLOCK).int(8, 0, len(SITES) - 1).remaining(b"x").build()
    return corpus, {}


# --- site_rules: switches, then a document, or (edit) a site's number and edits
EDIT = 1


def rules(document):
    return Input().int(0).remaining(document).build()


def site_rules_seeds():
    corpus = {
        "not_json": rules(b"{\"qq\": "),
        "unknown_site": rules(b"{\"ftp\": {}}"),
        "wrong_kind": rules(b"{\"pptv\": {\"client\": 1}}"),
        "wrong_value": rules(b"{\"pptv\": {\"client\": \"ftp\"}}"),
        "empty": rules(b"{}"),
        "array": rules(b"[1, 2]"),
    }
    for number, (name, _) in enumerate(SITES):
        corpus[f"edit_{name}"] = Input().int(EDIT).int(number, 0, len(SITES) - 1).build()
    regressions = {
        # The parser's message quoted the byte FF: the message was not UTF-8.
        "message_not_utf8": rules(b"{\"qq\": \"\xff\"}"),
    }
    return corpus, regressions


# --- file_names: switches, n, platform, number, title, picture bytes
NAMES_ALPHABET, ANY_N = 1, 2


def file_name(platform, number, title, picture=b"\xFF\xD8\xFF\xE0", n=2, switches=0):
    return Input().int(switches).int(n, 2, 20).string(platform, 64).string(number, 16).string(title, 400) \
        .remaining(picture).build()


def file_names_seeds():
    corpus = {
        "plain": file_name(b"qq", b"1", gbk("老九门")),
        "traversal": file_name(b"qq", b"1", b"../../x", b"\x89PNG\r\n\x1A\n"),
        "reserved": file_name(b"", b"", b"con.txt", b"GIF89a"),
        "untitled": file_name(b"qq", b"3", b"", b"RIFF\0\0\0\0WEBP"),
        "dots": file_name(b"..", b"-", gbk("。. "), b""),
        "long": file_name(b"mgtv", b"12", gbk("海报" * 60), n=20),
        "controls": file_name(b"a\x01b", b"\x7f", b"<>:\"/\\|?*\x80\x81\x40", n=9),
        "alphabet": file_name(bytes(range(40)), bytes(range(40, 56)), bytes(range(56, 200)), switches=NAMES_ALPHABET),
    }
    regressions = {
        # Cut to the limit, the stem lost its blanks and became "CON".
        "reserved_after_cut": file_name(b"", b"", b"CON" + b" " * 150 + b"x"),
    }
    return corpus, regressions


# --- image_decode: switches, the box's width and height, the picture
FORMAT = 1


def picture(data, width=100, height=80, switches=0):
    return Input().int(switches).int2(width, 1, 400).int2(height, 1, 400).remaining(data).build()


def png_chunk(kind, data):
    import zlib
    return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")


def png(width, height, color_type, bit_depth=8, rows=None, extra=b""):
    import zlib
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    if rows is None:
        row = bytes((x * 37) & 255 for x in range((width * channels * bit_depth + 7) // 8))
        rows = b"".join(b"\x00" + row for _ in range(height))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([bit_depth, color_type, 0, 0, 0])
    body = png_chunk(b"IHDR", header) + extra
    if color_type == 3:
        body += png_chunk(b"PLTE", bytes(range(0, 48)))
    return b"\x89PNG\r\n\x1A\n" + body + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b"")


def grey_jpeg(width=8, height=8):
    """A baseline JPEG of one grey component whose every block is flat: each
    block's DC difference and its end of block are one-bit codes."""
    def segment(marker, data):
        return b"\xFF" + bytes([marker]) + (len(data) + 2).to_bytes(2, "big") + data
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    bits = "00" * blocks
    bits += "1" * (-len(bits) % 8)
    scan = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)).replace(b"\xFF", b"\xFF\x00")
    one_code = bytes([1] + [0] * 15) + b"\x00"
    return (b"\xFF\xD8" + segment(0xDB, b"\x00" + b"\x01" * 64)
            + segment(0xC0, b"\x08" + height.to_bytes(2, "big") + width.to_bytes(2, "big") + b"\x01\x01\x11\x00")
            + segment(0xC4, b"\x00" + one_code) + segment(0xC4, b"\x10" + one_code)
            + segment(0xDA, b"\x01\x01\x00\x00\x3F\x00") + scan + b"\xFF\xD9")


def webp(width, height, lossless):
    """A WebP encoded by the system's libwebp, or nothing when it is missing."""
    import ctypes
    import ctypes.util
    path = ctypes.util.find_library("webp")
    if path is None:
        return None
    lib = ctypes.CDLL(path)
    rgba = bytes((x * 13) & 255 for x in range(width * height * 4))
    output = ctypes.POINTER(ctypes.c_uint8)()
    if lossless:
        size = lib.WebPEncodeLosslessRGBA(rgba, width, height, width * 4, ctypes.byref(output))
    else:
        lib.WebPEncodeRGBA.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_float,
                                       ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8))]
        size = lib.WebPEncodeRGBA(rgba, width, height, width * 4, 50.0, ctypes.byref(output))
    data = ctypes.string_at(output, size)
    lib.WebPFree(output)
    return data


def image_decode_seeds():
    corpus = {
        "jpeg": picture(grey_jpeg(16, 8)),
        "jpeg_large": picture(grey_jpeg(800, 600), 40, 30),
        "png_rgb": picture(png(5, 3, 2)),
        "png_palette": picture(png(4, 4, 3, 4)),
        "png_grey_alpha": picture(png(3, 2, 4, 16), 1, 1),
        "png_text": picture(png(2, 2, 6, extra=png_chunk(b"zTXt", b"k\x00\x00" + __import__("zlib").compress(b"x" * 500)))),
        "png_huge": picture(png(60000, 60000, 0, rows=b"")),
        "magic_only": picture(b"", switches=FORMAT),
    }
    for name, lossless in (("webp_lossy", False), ("webp_lossless", True)):
        data = webp(6, 5, lossless)
        if data is not None:
            corpus[name] = picture(data)
    return corpus, {}


def main():
    for target, seeds in (("marker", marker_seeds), ("header_rules", header_seeds),
                          ("charset_table", charset_table_seeds), ("charset_names", charset_names_seeds),
                          ("unicode_escape", unicode_escape_seeds), ("regex", regex_seeds),
                          ("direct_http", direct_http_seeds), ("site_reader", site_reader_seeds),
                          ("site_rules", site_rules_seeds), ("file_names", file_names_seeds),
                          ("image_decode", image_decode_seeds)):
        corpus, regressions = seeds()
        for name, data in corpus.items():
            write(f"corpus/{target}", name, data)
        for name, data in regressions.items():
            write(f"regressions/{target}", name, data)


if __name__ == "__main__":
    main()
