"""`kiv fmt`: files rewritten atomically in the canonical layout (mode kept, nothing written
when unchanged), --check and --diff, standard input, files that cannot be formatted left
byte-for-byte, and options from pyproject.toml / kiv.toml under the command-line flags."""

import json
import os
import stat

import pytest

from cli_support import assert_no_traceback, kiv, snapshot, write
from kiv_dsl import format_source

MESSY = 'Entity   "Depot" v2.0.0 @replaces "Warehouse" v1.4.0 // main site\nResource "Fuel"    L\n'
TIDY = format_source('Entity "Store"\n')
IMPORTS = 'import { B, A } from "core"\nimport * as z from "zz"\nimport * as a from "aa"\nEntity "X"\n'
NOT_PARSING = b'Entity "A"\nFlow from\n'
NOT_UTF8 = b'Entity "A"\n// caf\xe9\n'


@pytest.fixture
def models(tmp_path):
    folder = tmp_path / "models"
    messy = write(folder / "messy.kiv", MESSY)
    messy.chmod(0o640)
    write(folder / "nested" / "tidy.kiv", TIDY)
    write(folder / ".hidden" / "skipped.kiv", MESSY)
    write(folder / "notes.txt", MESSY)
    return folder


def test_rewrites_in_place_keeping_the_mode_and_leaves_formatted_files_alone(models):
    before = snapshot(models)
    result = kiv("fmt", models)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"reformatted {models / 'messy.kiv'}\n1 file reformatted, 1 file left unchanged\n"
    after = snapshot(models)
    messy_bytes, messy_mode, messy_inode = after["messy.kiv"]
    assert messy_bytes.decode() == format_source(MESSY)
    assert stat.S_IMODE(messy_mode) == 0o640
    assert messy_inode != before["messy.kiv"][2]  # replaced by a new file, not written over
    for untouched in ("nested/tidy.kiv", ".hidden/skipped.kiv", "notes.txt"):
        assert after[untouched] == before[untouched]
    assert set(after) == set(before)  # no temporary file left behind
    again = kiv("fmt", models)
    assert (again.returncode, again.stdout) == (0, "2 files left unchanged\n")
    assert snapshot(models) == after


def test_check_lists_what_would_change_and_changes_nothing(models):
    before = snapshot(models)
    result = kiv("fmt", "--check", models)
    assert result.returncode == 1
    assert result.stdout == (f"would reformat {models / 'messy.kiv'}\n"
                             "1 file would be reformatted, 1 file already formatted\n")
    assert snapshot(models) == before
    clean = kiv("fmt", "--check", models / "nested")
    assert (clean.returncode, clean.stdout) == (0, "1 file already formatted\n")


def test_diff_prints_a_unified_diff_and_changes_nothing(models):
    before = snapshot(models)
    result = kiv("fmt", "--diff", models / "messy.kiv")
    assert result.returncode == 1
    path = models / "messy.kiv"
    lines = result.stdout.splitlines(keepends=True)
    assert lines[:2] == [f"--- {path} (original)\n", f"+++ {path} (formatted)\n"]
    removed = "".join(line[1:] for line in lines[3:] if line[0] in " -")
    added = "".join(line[1:] for line in lines[3:] if line[0] in " +")
    assert (removed, added) == (MESSY, format_source(MESSY))
    assert result.stderr == "1 file would be reformatted\n"
    assert snapshot(models) == before


@pytest.mark.parametrize("content, code", [(NOT_PARSING, "syntax_error"), (NOT_UTF8, "invalid_utf8")])
def test_files_that_cannot_be_formatted_are_reported_and_left_byte_for_byte(models, content, code):
    bad = write(models / "bad.kiv", content)
    result = kiv("fmt", models)
    assert result.returncode == 2
    assert bad.read_bytes() == content
    assert (models / "messy.kiv").read_text() == format_source(MESSY)  # the others are still formatted
    (report,) = [line for line in result.stderr.splitlines() if str(bad) in line]
    assert report.startswith(f"{bad}:2:") and f": error[{code}]: " in report
    assert "1 file could not be formatted" in result.stdout
    assert_no_traceback(result)


def test_symbolic_links_are_kept_and_their_target_formatted(tmp_path):
    target = write(tmp_path / "real" / "model.kiv", MESSY)
    link = tmp_path / "linked" / "model.kiv"
    link.parent.mkdir()
    link.symlink_to(target)
    assert kiv("fmt", tmp_path / "linked").returncode == 0
    assert link.is_symlink() and target.read_text() == format_source(MESSY)


@pytest.mark.parametrize("flags, source, expected, code", [
    ([], MESSY, format_source(MESSY), 0),
    (["--check"], MESSY, "", 1),
    (["--check"], TIDY, "", 0),
    (["--indent", "2"], MESSY, format_source(MESSY, indent_width=2), 0),
    (["--no-sort-imports"], IMPORTS, format_source(IMPORTS, sort_imports=False), 0),
    ([], IMPORTS, format_source(IMPORTS), 0),
    ([], TIDY, TIDY, 0),
])
def test_standard_input_to_standard_output(tmp_path, flags, source, expected, code):
    result = kiv("fmt", *flags, "-", input=source, cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (code, expected, "")


def test_standard_input_that_cannot_be_formatted_and_misuse(tmp_path):
    broken = kiv("fmt", "-", "--stdin-filename", "order.kiv", input=NOT_PARSING, cwd=tmp_path)
    assert broken.returncode == 2 and broken.stdout == b""
    assert broken.stderr.decode().startswith("order.kiv:2:")
    mixed = kiv("fmt", "-", tmp_path, cwd=tmp_path)
    assert mixed.returncode == 2 and "'-' cannot be combined" in mixed.stderr
    too_wide = kiv("fmt", "--indent", "65", "-", input=TIDY)
    assert too_wide.returncode == 2 and "--indent" in too_wide.stderr


SETTINGS = [
    # (files of the project, extra flags, the layout the model ends in)
    ({"pyproject.toml": "[tool.kiv.format]\nindent = 2\n"}, [], {"indent_width": 2}),
    ({"kiv.toml": "[format]\ntabs = true\n"}, [], {"use_tabs": True}),
    ({"kiv.toml": "[format]\nsort-imports = false\n"}, [], {"sort_imports": False}),
    ({"pyproject.toml": "[tool.kiv.format]\nindent = 2\n"}, ["--indent", "8"], {"indent_width": 8}),
    ({"kiv.toml": "[format]\ntabs = true\n"}, ["--spaces"], {}),
    ({"kiv.toml": "[format]\nsort-imports = false\n"}, ["--sort-imports"], {}),
    # kiv.toml wins over pyproject.toml in the same folder; a pyproject without the table is passed by.
    ({"kiv.toml": "[format]\nindent = 3\n", "pyproject.toml": "[tool.kiv.format]\nindent = 2\n"}, [],
     {"indent_width": 3}),
    ({"pyproject.toml": "[tool.kiv.format]\nindent = 2\n", "models/pyproject.toml": "[project]\nname = 'x'\n"}, [],
     {"indent_width": 2}),
    # The nearest table wins.
    ({"pyproject.toml": "[tool.kiv.format]\nindent = 2\n", "models/kiv.toml": "[format]\nindent = 6\n"}, [],
     {"indent_width": 6}),
]


@pytest.mark.parametrize("files, flags, layout", SETTINGS)
def test_settings_from_project_files_under_the_flags(tmp_path, files, flags, layout):
    for name, text in files.items():
        write(tmp_path / name, text)
    source = IMPORTS + MESSY
    model = write(tmp_path / "models" / "m.kiv", source)
    result = kiv("fmt", *flags, model)
    assert result.returncode == 0, result.stderr
    assert model.read_text() == format_source(source, **layout)
    # Standard input takes its settings from the working folder.
    piped = kiv("fmt", *flags, "-", input=source, cwd=tmp_path / "models")
    assert piped.stdout == format_source(source, **layout)


@pytest.mark.parametrize("files, message", [
    ({"kiv.toml": "[format]\nindent = 0\n"}, "'indent' must be a whole number from 1 to 64"),
    ({"kiv.toml": "[format]\nindent = true\n"}, "'indent' must be a whole number from 1 to 64"),
    ({"kiv.toml": "[format]\ntabs = 'yes'\n"}, "'tabs' must be true or false"),
    ({"kiv.toml": "[format]\nwidth = 80\n"}, "unknown key 'width'"),
    ({"kiv.toml": "format = 3\n"}, "[format] is not a table"),
    ({"pyproject.toml": "[tool.kiv.format\n"}, "is not valid TOML"),
])
def test_broken_settings_are_input_errors_and_nothing_is_written(tmp_path, files, message):
    for name, text in files.items():
        write(tmp_path / name, text)
    model = write(tmp_path / "m.kiv", MESSY)
    result = kiv("fmt", model)
    assert result.returncode == 2 and message in result.stderr
    assert model.read_text() == MESSY
    assert_no_traceback(result)


def test_json_report(models):
    write(models / "bad.kiv", NOT_UTF8)
    result = kiv("fmt", "--check", "--format", "json", models)
    document = json.loads(result.stdout)
    assert result.returncode == 2
    assert [(f["path"], f["status"]) for f in document["files"]] == [
        (str(models / "bad.kiv"), "error"), (str(models / "messy.kiv"), "would_reformat"),
        (str(models / "nested" / "tidy.kiv"), "unchanged")]
    assert document["files"][0]["error"] == {"path": str(models / "bad.kiv"), "line": 2, "column": 7,
                                             "severity": "error", "code": "invalid_utf8",
                                             "message": "File is not valid UTF-8"}
    assert document["summary"] == {"unchanged": 1, "reformatted": 0, "would_reformat": 1, "error": 1}


def test_folders_without_models_and_missing_paths(tmp_path):
    (tmp_path / "empty").mkdir()
    for path, message in ((tmp_path / "empty", "no model files"), (tmp_path / "missing", "does not exist")):
        result = kiv("fmt", path)
        assert result.returncode == 2 and message in result.stderr
        assert_no_traceback(result)


def test_many_files_in_one_run(tmp_path):
    for index in range(120):
        write(tmp_path / f"d{index % 3}" / f"m{index:03d}.kiv", MESSY if index % 2 else TIDY)
    result = kiv("fmt", "--check", tmp_path)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == "60 files would be reformatted, 60 files already formatted"
    assert kiv("fmt", tmp_path).returncode == 0
    assert kiv("fmt", "--check", tmp_path).returncode == 0
    assert all(os.path.getsize(p) > 0 for p in tmp_path.rglob("*.kiv"))
