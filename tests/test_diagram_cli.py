"""`kiv diagram` as a user runs it: the format from the file's suffix, drawings made by
Graphviz, text written as is, files replaced atomically and left alone on every failure, and
the bounds that refuse or stop a drawing instead of hanging."""

import shutil
import xml.etree.ElementTree as ElementTree

import pytest

from cli_support import assert_no_traceback, clean_environment, kiv, snapshot, write
from kiv.diagram import DiagramOptions, model_diagram, to_dot, to_mermaid
from kiv_dsl import Workspace

MODEL = '''@namespace "shop"
Entity "Depot"
Entity "Store"
Entity "Customs" in border
Resource "Fuel" L
Flow "Fuel" from "Depot" to "Store" quantity 12
Flow "Fuel" from "Depot" to "Store" quantity 3
Flow "Fuel" from "Store" to "Customs" quantity 1
'''
MAGIC = {"svg": b"<?xml", "png": b"\x89PNG\r\n\x1a\n", "pdf": b"%PDF-"}


@pytest.fixture
def shop(tmp_path):
    return write(tmp_path / "shop" / "model.kiv", MODEL).parent


@pytest.fixture
def graphviz():
    if shutil.which("dot") is None:
        pytest.skip("Graphviz (dot) is not installed")


@pytest.mark.parametrize("name, kind", [("model.svg", "svg"), ("model.PNG", "png"), ("model.pdf", "pdf")])
def test_drawings_take_their_format_from_the_suffix(shop, tmp_path, graphviz, name, kind):
    target = tmp_path / name
    result = kiv("diagram", shop, "-o", target)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    assert target.read_bytes().startswith(MAGIC[kind])
    assert [p.name for p in tmp_path.iterdir() if p.name != "shop"] == [name]  # no temporary file left


def test_svg_holds_every_entity_and_flow(shop, tmp_path, graphviz):
    result = kiv("diagram", shop, "-o", tmp_path / "model.svg", "--merge-flows", "--title", "Shop <1>")
    assert result.returncode == 0, result.stderr
    svg = ElementTree.parse(tmp_path / "model.svg").getroot()
    texts = [t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")]
    assert {"Shop <1>", "shop", "border", "Depot", "Store", "Customs", "Fuel: 15 L (sum of 2 flows)",
            "Fuel: 1 L"} == set(texts)


@pytest.mark.parametrize("name, args, write_text", [
    ("model.dot", [], to_dot),
    ("model.gv", ["--focus", "Customs"], to_dot),
    ("model.mmd", ["--namespace", "border", "--merge-flows"], to_mermaid),
    ("model.txt", ["--format", "mermaid"], to_mermaid),
])
def test_text_formats_are_written_as_is(shop, tmp_path, name, args, write_text):
    result = kiv("diagram", shop, "-o", tmp_path / name, *args)
    assert (result.returncode, result.stderr) == (0, "")
    options = {"--focus": DiagramOptions(focus="Customs"),
               "--namespace": DiagramOptions(namespaces=("border",), merge_flows=True)}
    expected = write_text(model_diagram(Workspace.load(shop).graph, options.get(args[0] if args else "", DiagramOptions())))
    assert (tmp_path / name).read_text(encoding="utf-8") == expected


def test_standard_output_and_standard_input(shop, graphviz):
    result = kiv("diagram", "-", "-o", "-", "--format", "svg", input=MODEL)
    assert result.returncode == 0 and result.stdout.startswith("<?xml") and "Customs" in result.stdout
    unnamed = kiv("diagram", shop, "-o", "-")
    assert unnamed.returncode == 2 and "give --format" in unnamed.stderr


@pytest.mark.parametrize("args, message", [
    (["--focus", "Nowhere"], "kiv: error: no entity named 'Nowhere' in the model\n"),
    (["--namespace", "east"], "kiv: error: no namespace 'east' in the model (namespaces: shop, border)\n"),
    (["--max-size", "4"], "kiv: error: the diagram has 3 nodes and 3 edges, more than the 4 kiv lays out through "
                          "Graphviz: draw a part of the model with --namespace NS or --focus ENTITY [--depth N], or "
                          "write .dot or .mmd text, which is not bounded\n"),
    (["--timeout", "0.001"], "kiv: error: Graphviz did not finish the layout within 0.001 s; draw a part of the model "
                             "with --namespace NS or --focus ENTITY [--depth N], or allow more time with --timeout\n"),
    (["--depth", "-1"], "Invalid value for '--depth'"),
])
def test_a_drawing_that_cannot_be_made_leaves_the_file_alone(shop, tmp_path, graphviz, args, message):
    target = write(tmp_path / "out" / "model.svg", "old drawing\n")
    before = snapshot(tmp_path / "out")
    result = kiv("diagram", shop, "-o", target, *args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == message if message.startswith("kiv:") else message in result.stderr
    assert snapshot(tmp_path / "out") == before
    assert_no_traceback(result)


def test_a_model_with_errors_is_reported_and_nothing_is_written(shop, tmp_path):
    write(shop / "broken.kiv", 'Flow "Fuel" from "Nowhere" to "Store"\n')
    result = kiv("diagram", shop, "-o", tmp_path / "model.dot")
    assert (result.returncode, result.stdout) == (1, "")
    assert "error[undefined_entity]" in result.stderr and result.stderr.endswith("1 error, 0 warnings in 2 files\n")
    assert not (tmp_path / "model.dot").exists()


def test_without_graphviz_drawings_say_so_and_text_still_works(shop, tmp_path):
    env = clean_environment(PATH=str(tmp_path / "empty"))  # no dot on this PATH
    result = kiv("diagram", shop, "-o", tmp_path / "model.png", env=env)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == ("kiv: error: Graphviz's `dot` program was not found on PATH: install Graphviz (Debian "
                             "and Ubuntu: apt-get install graphviz), or write .dot or .mmd text instead\n")
    assert not (tmp_path / "model.png").exists()
    text = kiv("diagram", shop, "-o", tmp_path / "model.dot", env=env)
    assert text.returncode == 0 and (tmp_path / "model.dot").read_text().startswith('digraph "model" {')


def test_a_large_model_is_refused_quickly_with_a_way_forward(tmp_path, graphviz):
    """10,000 entities are more than the bound: refused before Graphviz starts, while the
    namespace filter draws a part of the same model."""
    lines = ['Resource "Goods" kg'] + [f'Entity "E{i}" in area{i // 1000}' for i in range(10_000)]
    lines += [f'Flow "Goods" from "E{i}" to "E{i + 1}" quantity 1' for i in range(9_999)]
    model = write(tmp_path / "big.kiv", "\n".join(lines) + "\n")
    refused = kiv("diagram", model, "-o", tmp_path / "big.svg")
    assert refused.returncode == 2 and not (tmp_path / "big.svg").exists()
    assert "10,000 nodes and 9,999 edges, more than the 2,000" in refused.stderr and "--namespace" in refused.stderr
    part = kiv("diagram", model, "--focus", "E5000", "--depth", "3", "-o", tmp_path / "part.svg")
    assert part.returncode == 0, part.stderr
    assert sum(1 for _ in ElementTree.parse(tmp_path / "part.svg").getroot().iter("{http://www.w3.org/2000/svg}g")) > 7

