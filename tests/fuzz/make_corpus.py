#!/usr/bin/env python3
"""Writes the state fuzzer's seed corpus: saved-state chunks that are valid,
edited, truncated or carry wrong lengths. Run it again after changing the
cases; the files are committed beside it in corpus/."""

import pathlib
import shutil
import struct
import sys

TAG = 0x21324356
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?> '
DEFAULTS = 'kvEnable="1" kvAmount="0.5" kvSnap="0.6000000238418579" kvOutput="0.5"'


def chunk(text, tag=TAG, length=None, terminator=b"\0"):
    body = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack("<II", tag, len(body) if length is None else length) + body + terminator


def element(attributes, root="MYPLUGINSETTINGS", inner=None):
    if inner is None:
        return f"{DECLARATION}<{root} {attributes}/>"
    return f"{DECLARATION}<{root} {attributes}>{inner}</{root}>"


def with_value(name, text):
    return chunk(element(f'{name}="{text}"'))


def cases():
    default = chunk(element(DEFAULTS))
    yield "valid-defaults", default
    yield "valid-edges", chunk(element('kvEnable="0" kvAmount="0.0" kvSnap="1.0" kvOutput="0.25"'))
    yield "valid-steps", chunk(element('kvEnable="1" kvAmount="0.001" kvSnap="0.999" kvOutput="0.0005"'))
    yield "valid-halfway", chunk(element('kvEnable="0" kvAmount="0.00049" kvSnap="0.0015" kvOutput="0.12345"'))
    yield "valid-no-declaration", chunk(f"<MYPLUGINSETTINGS {DEFAULTS}/>")
    yield "valid-reordered", chunk(element('kvOutput="0.7" kvEnable="0" kvAmount="0.2" kvSnap="0.3"'))

    yield "case-root-lower", chunk(element(DEFAULTS, root="mypluginsettings"))
    yield "case-attributes-upper", chunk(element('KVENABLE="0" KVAMOUNT="0.9" kvsnap="0.1" KvOutput="1"'))
    yield "missing-all", chunk(element(""))
    yield "missing-enable-amount", chunk(element('kvSnap="0.25" kvOutput="0.75"'))
    yield "only-snap", with_value("kvSnap", "0.9")

    for name, text in [
        ("nan", "nan"), ("nan-signed", "-NaN"), ("inf", "inf"), ("inf-negative", "-INF"),
        ("inf-word", "Infinity"), ("huge", "1e309"), ("huge-negative", "-1e309"),
        ("float-overflow", "3.5e38"), ("subnormal", "1e-320"), ("negative", "-3"),
        ("negative-zero", "-0.0"), ("above-one", "1.5"), ("garbage", "abc"), ("empty", ""),
        ("spaces", "  \t 0.25 "), ("hex", "0x1p-3"), ("exponent-only", "1e"),
        ("double-sign", "--1"), ("trailing-garbage", "0.5abc"), ("comma", "0,5"),
        ("many-digits", "0." + "9" * 400), ("long-exponent", "1e" + "9" * 40),
        ("entity", "&#48;.&#57;"), ("multibyte", "0.\u0665\u0665"),
    ]:
        yield f"amount-{name}", with_value("kvAmount", text)
    for name, text in [("zero-float", "0.0"), ("two", "2"), ("true", "true"), ("nan", "nan"),
                       ("negative-small", " -0.5e1"), ("tiny", "1e-45")]:
        yield f"enable-{name}", with_value("kvEnable", text)

    yield "extra-attributes", chunk(element(DEFAULTS + ' kvExtra="7" version="2" kvAmountX="1"'))
    yield "duplicate-attribute", chunk(element('kvAmount="0.1" kvAmount="0.9"'))
    yield "other-root", chunk(element(DEFAULTS, root="OTHERSETTINGS"))
    yield "nested-child", chunk(element('kvAmount="0.2"', inner='<MYPLUGINSETTINGS kvAmount="0.8"/>'))
    yield "nested-deep", chunk(element('kvSnap="0.4"', inner="<a>" * 64 + "</a>" * 64))
    yield "text-and-cdata", chunk(element('kvOutput="0.3"', inner="text<![CDATA[<kvOutput=1>]]><!-- c -->"))
    yield "doctype", chunk('<?xml version="1.0"?><!DOCTYPE MYPLUGINSETTINGS [<!ENTITY v "0.9">]>'
                           '<MYPLUGINSETTINGS kvAmount="&v;"/>')
    yield "two-roots", chunk(element('kvAmount="0.1"') + '<MYPLUGINSETTINGS kvAmount="0.9"/>')
    yield "unclosed", chunk(f"{DECLARATION}<MYPLUGINSETTINGS {DEFAULTS}")
    yield "bad-utf8", chunk(b'<MYPLUGINSETTINGS kvAmount="0.3\xff\xfe" kvSnap="\xc3"/>')
    yield "utf8-bom", chunk(b"\xef\xbb\xbf" + element(DEFAULTS).encode())
    yield "utf16", chunk(element(DEFAULTS).encode("utf-16-le"))
    yield "zero-inside", chunk(element('kvAmount="0.3"').encode() + b"\0" + b'<x kvAmount="0.9"/>')

    yield "doctype-plain", chunk(f"{DECLARATION}<!DOCTYPE MYPLUGINSETTINGS><MYPLUGINSETTINGS {DEFAULTS}/>")
    laughs = "".join(f'<!ENTITY l{i} "{f"&l{i - 1};" * 10}">' for i in range(1, 10))
    yield "doctype-entity-expansion", chunk(f'<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY l0 "0">{laughs}]>'
                                            '<MYPLUGINSETTINGS kvAmount="&l9;"/>')
    yield "encoding-declared-utf16", chunk(f'<?xml version="1.0" encoding="UTF-16"?><MYPLUGINSETTINGS {DEFAULTS}/>')
    yield "snap-exponent-past-int", with_value("kvSnap", "1e3000000000")

    # Inputs on which the framework's own parser read past the text or looped forever.
    yield "framework-past-end-utf8", b'VC2!~\0> <I n="\xfe'
    yield "framework-reference-cut-off", chunk('<MYPLUGINSETTINGS kvAmount="0.9">&#x')
    yield "framework-instruction-in-element", chunk('<MYPLUGINSETTINGS kvAmount="0.9"><?p?>t</MYPLUGINSETTINGS>')

    yield "empty", b""
    yield "header-only", default[:8]
    yield "nine-bytes", default[:9]
    for cut in (20, 60, 100, len(default) - 1):
        yield f"truncated-{cut}", default[:cut]
    body_size = len(default) - 9
    yield "no-terminator", chunk(element(DEFAULTS), terminator=b"")
    yield "length-zero", chunk(element(DEFAULTS), length=0)
    yield "length-one", chunk(element(DEFAULTS), length=1)
    yield "length-short", chunk(element(DEFAULTS), length=body_size - 20)
    yield "length-long", chunk(element(DEFAULTS), length=body_size + 1000)
    yield "length-max-signed", chunk(element(DEFAULTS), length=0x7FFFFFFF)
    yield "length-negative", chunk(element(DEFAULTS), length=0x80000001)
    yield "length-all-ones", chunk(element(DEFAULTS), length=0xFFFFFFFF)
    yield "tag-other", chunk(element(DEFAULTS), tag=0x21324357)
    yield "tag-big-endian", struct.pack(">II", TAG, body_size) + element(DEFAULTS).encode() + b"\0"


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "corpus")
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    names = set()
    for name, data in cases():
        assert name not in names, name
        names.add(name)
        (folder / f"{name}.bin").write_bytes(data)
    print(f"{len(names)} seeds in {folder}")


if __name__ == "__main__":
    main()
