"""`kiv check`: every diagnostic of a workspace in the clickable form, sorted, with its
summary; JSON and SARIF output; exit codes for clean models, findings and unreadable input."""

import json
import os
import pty
import subprocess
from pathlib import Path

import pytest

from cli_support import MODULE, REPOSITORY, assert_no_traceback, clean_environment, kiv, write
from kiv_dsl import Workspace

# The official SARIF 2.1.0 schema (a copy; tests/data/sarif-schema/SOURCE.md).
SARIF_SCHEMA = REPOSITORY / "tests" / "data" / "sarif-schema" / "sarif-schema-2.1.0.json"


@pytest.fixture
def broken(tmp_path):
    """A workspace with errors in two files and a clean third file."""
    write(tmp_path / "b.kiv", 'Entity "A"\nEntity "A"\nResource "R" kg\nFlow "R" from "A" to "Nowhere"\n')
    write(tmp_path / "a.kiv", "Entity\n")
    write(tmp_path / "sub" / "c.kiv", 'Entity "C"\n')
    return tmp_path


def test_clean_workspace_exits_0_with_a_summary(tmp_path):
    write(tmp_path / "m" / "a.kiv", 'Entity "A"\n')
    write(tmp_path / "m" / "b.kiv", 'Entity "B"\n')
    result = kiv("check", tmp_path / "m")
    assert (result.returncode, result.stdout, result.stderr) == (0, "0 errors, 0 warnings in 2 files\n", "")


def test_findings_are_clickable_sorted_and_summed(broken):
    result = kiv("check", ".", cwd=broken)
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "./a.kiv:2:1: error[syntax_error]: expected name",
        "./b.kiv:2:8: error[duplicate_declaration]: Entity 'A' already declared in namespace 'default'",
        "./b.kiv:4:22: error[undefined_entity]: Undefined entity: Nowhere",
        "3 errors, 0 warnings in 3 files",
    ]
    assert result.stderr == ""


def test_current_folder_is_the_default_and_paths_combine(broken):
    assert kiv("check", cwd=broken).stdout == kiv("check", ".", cwd=broken).stdout
    only_clean = kiv("check", "sub/c.kiv", cwd=broken)
    assert (only_clean.returncode, only_clean.stdout) == (0, "0 errors, 0 warnings in 1 file\n")
    two = kiv("check", "a.kiv", "sub", cwd=broken)
    assert two.stdout.splitlines()[-1] == "1 error, 0 warnings in 2 files"


def test_json_output_has_the_documented_shape(broken):
    result = kiv("check", "--format", "json", broken)
    assert result.returncode == 1
    document = json.loads(result.stdout)
    assert document["version"] == 1
    assert document["summary"] == {"files": 3, "errors": 3, "warnings": 0, "infos": 0}
    assert document["diagnostics"][0] == {
        "path": str(broken / "a.kiv"), "line": 2, "column": 1, "end_line": 2, "end_column": 1,
        "severity": "error", "code": "syntax_error", "message": "expected name"}
    expected = [(d.path, d.line, d.column, d.code) for d in Workspace.load(broken).diagnostics]
    assert [(d["path"], d["line"], d["column"], d["code"]) for d in document["diagnostics"]] == expected


@pytest.fixture(scope="module")
def sarif_validator():
    if not SARIF_SCHEMA.exists():
        pytest.skip(f"the SARIF 2.1.0 schema is not at {SARIF_SCHEMA} (it lives in the shared folder beside "
                    "the repository)")
    import jsonschema

    schema = json.loads(SARIF_SCHEMA.read_text(encoding="utf-8"))
    return jsonschema.Draft4Validator(schema, format_checker=jsonschema.Draft4Validator.FORMAT_CHECKER)


@pytest.mark.parametrize("layout", ["findings", "clean", "outside the working folder"])
def test_sarif_output_validates_against_the_schema(sarif_validator, broken, tmp_path_factory, layout):
    cwd = broken if layout != "outside the working folder" else tmp_path_factory.mktemp("elsewhere")
    target = broken / "sub" if layout == "clean" else broken
    result = kiv("check", "--format", "sarif", target, cwd=cwd)
    log = json.loads(result.stdout)
    errors = sorted(sarif_validator.iter_errors(log), key=str)
    assert not errors, errors[0]
    assert log["version"] == "2.1.0"
    results = log["runs"][0]["results"]
    assert len(results) == (0 if layout == "clean" else 3)
    assert result.returncode == (0 if layout == "clean" else 1)
    if layout == "findings":
        first = results[0]
        assert first["ruleId"] == "syntax_error" and first["level"] == "error"
        location = first["locations"][0]["physicalLocation"]
        assert location["artifactLocation"] == {"uri": "a.kiv", "uriBaseId": "%SRCROOT%"}
        assert location["region"] == {"startLine": 2, "startColumn": 1, "endLine": 2, "endColumn": 1}
        rules = log["runs"][0]["tool"]["driver"]["rules"]
        assert [rules[r["ruleIndex"]]["id"] for r in results] == [r["ruleId"] for r in results]
    if layout == "outside the working folder":
        uri = results[0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
        assert uri == (broken / "a.kiv").as_uri()


def test_standard_input_is_checked_alone_or_with_files(broken):
    alone = kiv("check", "-", input='Entity "X"\nEntity "X"\n')
    assert alone.returncode == 1
    assert alone.stdout.startswith("<stdin>:2:8: error[duplicate_declaration]")
    named = kiv("check", "-", "--stdin-filename", "models/x.kiv", input='Entity "A"\n', cwd=broken / "sub")
    assert (named.returncode, named.stdout) == (0, "0 errors, 0 warnings in 1 file\n")
    # Beside files on disk, the text read from standard input is one more file of the workspace.
    together = kiv("check", "sub", "-", "--stdin-filename", "z.kiv", input='Entity "C"\n', cwd=broken)
    assert together.stdout.splitlines() == [
        "z.kiv:1:8: error[duplicate_declaration]: Entity 'C' already declared in namespace 'default'",
        "1 error, 0 warnings in 2 files"]


@pytest.mark.parametrize("make, message", [
    (lambda p: p / "missing", "does not exist"),
    (lambda p: (p / "empty").mkdir() or p / "empty", "no model files (*.kiv) in"),
])
def test_paths_without_models_are_usage_errors(tmp_path, make, message):
    result = kiv("check", make(tmp_path))
    assert result.returncode == 2 and result.stdout == ""
    assert message in result.stderr
    assert_no_traceback(result)


@pytest.mark.parametrize("content, code", [
    (b'Entity "A"\n\xff\xfe\x00binary', "invalid_utf8"),
    (None, "io_error"),  # a dangling symbolic link
])
def test_unreadable_files_are_reported_and_exit_2(tmp_path, content, code):
    write(tmp_path / "good.kiv", 'Entity "G"\n')
    bad = tmp_path / "bad.kiv"
    if content is None:
        bad.symlink_to(tmp_path / "gone.kiv")
    else:
        bad.write_bytes(content)
    result = kiv("check", tmp_path)
    assert result.returncode == 2
    assert f"{bad}:" in result.stdout and f"error[{code}]" in result.stdout
    assert_no_traceback(result)


def test_registry_is_discovered_or_named_and_a_hostile_one_is_a_finding(tmp_path):
    write(tmp_path / "m" / "a.kiv", 'Entity "A"\nEntity "A" in sales\n')
    write(tmp_path / ".kiv-registry.toml", 'version = 1\n[[namespaces]]\nnamespace = "sales"\npatterns = ["m/*"]\n')
    discovered = kiv("check", tmp_path / "m")
    assert discovered.returncode == 1
    assert "Entity 'A' already declared in namespace 'sales'" in discovered.stdout
    neutral = write(tmp_path / "other.toml", 'version = 1\n[[namespaces]]\nnamespace = "ops"\npatterns = ["m/*"]\n')
    assert kiv("check", "--registry", neutral, tmp_path / "m").returncode == 0
    hostile = write(tmp_path / "hostile.toml", "a" + ".a" * 5000 + " = 1\n")
    result = kiv("check", "--registry", hostile, tmp_path / "m")
    assert result.returncode == 1
    assert f"{hostile}:1:1: error[registry_error]:" in result.stdout
    assert_no_traceback(result)


PACK = {
    "schema_version": "0.3", "pack_id": "acme/logistics/1.0.0", "org_id": "acme", "domain_id": "logistics",
    "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
    "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
    "generator": {"name": "kiv-core", "version": "0.3"},
    "trust": {"approval_state": "approved", "signature_state": "unsigned"},
    "concepts": [{"id": "c-depot", "canonical_name": "Depot", "kind": "entity", "status": "active",
                  "definition": {"text": "A site", "definition_hash": "", "decision_ref": ""}, "owner": "ops"}],
    "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [], "mapping_rules": [],
    "compatibility": {},
}


@pytest.mark.skipif(not hasattr(Workspace, "check_vocabulary"), reason="kiv_dsl has no Workspace.check_vocabulary")
def test_pack_adds_the_vocabulary_findings(tmp_path):
    model = write(tmp_path / "m.kiv", 'Entity "Depot"\nEntity "Warehouse"\n')
    pack = write(tmp_path / "pack.json", json.dumps(PACK))
    expected = Workspace.load(model).check_vocabulary(json.dumps(PACK), None)
    assert expected, "the model names a term the pack does not know"
    result = kiv("check", "--pack", pack, "--format", "json", model)
    listed = json.loads(result.stdout)["diagnostics"]
    assert [(d["line"], d["column"], d["code"], d["severity"]) for d in listed] == [
        (d.line, d.column, d.code, d.severity) for d in expected]
    assert listed[0]["line"] == 2
    assert result.returncode == (1 if any(d.severity == "error" for d in expected) else 0)
    off = kiv("check", "--pack", pack, "--pack-options", '{"mode":"off"}', model)
    assert (off.returncode, off.stdout) == (0, "0 errors, 0 warnings in 1 file\n")
    broken_pack = write(tmp_path / "broken.json", '{"concepts": [')
    unreadable = kiv("check", "--pack", broken_pack, model)
    assert unreadable.returncode == 2 and "not valid JSON" in unreadable.stderr


def run_on_terminal(args, cwd, env):
    """Runs kiv with its standard output on a pseudo-terminal; returns what it printed there."""
    try:
        leader, follower = pty.openpty()
    except OSError as error:
        pytest.skip(f"no pseudo-terminal here: {error}")
    process = subprocess.Popen([*MODULE, *args], stdout=follower, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, cwd=cwd, env=env)
    os.close(follower)
    chunks = []
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    process.wait(timeout=60)
    os.close(leader)
    return b"".join(chunks).decode()


@pytest.mark.parametrize("terminal, no_color, coloured", [
    (True, None, True), (True, "1", False), (False, None, False),
])
def test_colour_only_on_a_terminal_and_never_with_no_color(broken, terminal, no_color, coloured):
    env = clean_environment(TERM="xterm-256color")
    if no_color:
        env["NO_COLOR"] = no_color
    if terminal:
        text = run_on_terminal(["check", "."], broken, env)
    else:
        text = kiv("check", ".", cwd=broken, env=env).stdout
    assert ("\x1b[" in text) == coloured
    assert "a.kiv:2:1: " in text and "expected name" in text


def test_the_library_and_the_command_agree_on_a_larger_workspace(tmp_path):
    for index in range(60):
        write(tmp_path / f"dir{index % 4}" / f"f{index:03d}.kiv",
              f'Entity "E{index}"\nEntity "E{index}"\n' if index % 7 == 0 else f'Entity "E{index}"\n')
    result = kiv("check", "--format", "json", tmp_path)
    listed = [(d["path"], d["line"], d["code"]) for d in json.loads(result.stdout)["diagnostics"]]
    assert listed == [(d.path, d.line, d.code) for d in Workspace.load(tmp_path).diagnostics]
    assert len(listed) == 9 and Path(listed[0][0]).name == "f000.kiv"
