"""`kiv export`: CALM, proto3 and syntax-tree documents equal to the library's, written to
standard output or atomically to -o, nothing written for a model with errors, and diagrams
as DOT and Mermaid text equal to the diagram package's."""

import json
import re

import pytest

from cli_support import assert_no_traceback, kiv, snapshot, write
from kiv.diagram import DiagramOptions, model_diagram, to_dot, to_mermaid
from kiv_dsl import Graph, Workspace

MODEL = ('@namespace "shop"\nEntity "Depot"\nEntity "Store"\nResource "Fuel" L\n'
         'Flow "Fuel" from "Depot" to "Store" quantity 12\n')


RANDOM_ID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")


def mask_random_ids(text):
    return RANDOM_ID.sub("<v4>", text)


@pytest.fixture
def shop(tmp_path, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")  # as the command runs: the CALM timestamp is pinned
    write(tmp_path / "shop" / "a.kiv", MODEL)
    write(tmp_path / "shop" / "b.kiv", '@namespace "shop"\nEntity "Customs"\n')
    return tmp_path / "shop"


@pytest.mark.parametrize("args, expected", [
    (["calm"], lambda graph, folder: graph.export_calm()),
    (["calm", "--standard", "1.2"], lambda graph, folder: graph.export_calm_standard("1.2")),
    (["calm", "--standard", "1.0"], lambda graph, folder: graph.export_calm_standard("1.0")),
    (["proto"], lambda graph, folder: graph.export_protobuf_compilable("kiv.model")),
    (["proto", "--package", "acme.shop", "--governance", "--services"],
     lambda graph, folder: graph.export_protobuf_compilable("acme.shop", "", "", True, True)),
    (["proto", "--exact-names"], lambda graph, folder: graph.export_protobuf("kiv.model")),
    (["proto", "--exact-names", "--package", "acme.shop", "--governance", "--services"],
     lambda graph, folder: graph.export_protobuf("acme.shop", "", "", True, True)),
    (["proto", "--exact-names", "--namespace", "nowhere"],
     lambda graph, folder: graph.export_protobuf("kiv.model", "nowhere")),
])
def test_documents_equal_the_library_exports(shop, args, expected):
    result = kiv("export", args[0], shop, *args[1:])
    assert result.returncode == 0, result.stderr
    document = expected(Workspace.load(shop).graph, shop)
    # Flow ids are random (version 4) in every process; everything else is the library's.
    assert mask_random_ids(result.stdout.rstrip("\n")) == mask_random_ids(document.rstrip("\n"))
    assert result.stdout.endswith("\n")


def test_syntax_tree_of_one_file_or_standard_input(shop):
    tree = kiv("export", "ast", shop / "a.kiv")
    assert tree.returncode == 0
    assert json.loads(tree.stdout) == json.loads(Graph.parse_to_ast_json(MODEL))
    assert kiv("export", "ast", "-", input=MODEL).stdout == tree.stdout
    several = kiv("export", "ast", shop / "a.kiv", shop / "b.kiv")
    assert several.returncode == 2 and "exactly one file" in several.stderr
    broken = kiv("export", "ast", "-", input="Entity\n")
    assert (broken.returncode, broken.stdout) == (1, "")
    assert broken.stderr == "<stdin>:2:1: error[syntax_error]: expected name\n"


def test_output_file_is_written_atomically_and_only_for_a_sound_model(shop, tmp_path):
    target = write(tmp_path / "out" / "model.json", "old contents\n")
    target.chmod(0o600)
    result = kiv("export", "calm", shop, "-o", target)
    assert (result.returncode, result.stdout) == (0, "")
    assert json.loads(target.read_text()) == json.loads(Workspace.load(shop).graph.export_calm())
    assert oct(target.stat().st_mode & 0o777) == "0o600"
    assert [p.name for p in target.parent.iterdir()] == ["model.json"]
    write(shop / "c.kiv", 'Flow "Fuel" from "Nowhere" to "Store"\n')
    before = snapshot(tmp_path / "out")
    failed = kiv("export", "calm", shop, "-o", target)
    assert (failed.returncode, failed.stdout) == (1, "")
    assert "error[undefined_entity]" in failed.stderr and failed.stderr.endswith("1 error, 0 warnings in 3 files\n")
    assert snapshot(tmp_path / "out") == before


@pytest.mark.parametrize("target, write", [("dot", to_dot), ("mermaid", to_mermaid)])
@pytest.mark.parametrize("args, options", [
    ([], DiagramOptions()),
    (["--namespace", "shop", "--focus", "Depot", "--depth", "0", "--merge-flows", "--roles", "--instances",
      "--resource-instances"],
     DiagramOptions(namespaces=("shop",), focus="Depot", depth=0, merge_flows=True, roles=True, instances=True,
                    resource_instances=True)),
])
def test_diagram_formats_print_the_diagram_text(shop, target, write, args, options):
    result = kiv("export", target, shop, *args)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == write(model_diagram(Workspace.load(shop).graph, options))


def test_diagram_options_the_model_cannot_satisfy_exit_2(shop):
    result = kiv("export", "mermaid", shop, "--focus", "Nowhere")
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "kiv: error: no entity named 'Nowhere' in the model\n"


def test_unknown_format_and_missing_paths_are_usage_errors(shop):
    for args in (["export", "svg", shop], ["export", "calm", shop / "missing.kiv"]):
        result = kiv(*args)
        assert result.returncode == 2 and result.stdout == ""
        assert_no_traceback(result)


@pytest.mark.parametrize("args, message", [
    (["calm", "--standard", "9.9"], "9.9"),
    (["proto", "--standard", "1.2"], "--standard applies to export calm only"),
])
def test_standard_release_errors(shop, args, message):
    result = kiv("export", args[0], shop, *args[1:])
    assert result.returncode == 2 and message in result.stderr and result.stdout == ""
