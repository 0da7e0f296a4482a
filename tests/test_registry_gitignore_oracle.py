"""resolve_files' selection against the `pathspec` package's gitignore patterns, over
generated trees and patterns.

The registry decides for each file by its own path: a pattern that matches a directory
does not select the files inside it. pathspec answers for whole trees, so the oracle
uses its regular expression without the branch that matches directory contents, and
treats directory-only patterns and exclusions as selecting nothing. Patterns are drawn
from the rules both sides share: literal names, "*", "?", plain classes, "**" segments,
anchoring, trailing "/", comments, exclusions, escapes of the first character and of a
trailing space, and trailing blanks. "*" on its own is read as "/*" on both sides.
"""

import json
import os
import re
import tempfile
import warnings

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import NamespaceRegistry

pathspec_patterns = pytest.importorskip("pathspec.patterns.gitwildmatch")

REGISTRY = ".kiv-registry.toml"
DIRECTORY_SUFFIX = "(?:(?P<ps_d>/)|$)"

FILE_NAMES = ["a", "b", "ab", "a.kiv", "b.kiv", "c.txt", "#a", "!a", "a "]
DIRECTORY_NAMES = ["a", "b", "ab", "a.kiv", "x"]
SEGMENTS = ["a", "b", "ab", "a.kiv", "x", "c.txt", "*", "*.kiv", "a*", "*b*", "*.*", "?", "?.kiv", "a?",
            "[ab]", "[a-c]*", "[!]", "**"]


def trimmed(pattern):
    return re.sub(r"(?<!\\)[ \t]+$", "", pattern)


def oracle_selects(pattern, path):
    if trimmed(pattern) == "*":
        pattern = "/*"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        compiled = pathspec_patterns.GitWildMatchPattern(pattern)
    if compiled.include is not True:
        return False  # comment, exclusion or blank
    source = compiled.regex.pattern
    if source.endswith(DIRECTORY_SUFFIX):
        source = source[: -len(DIRECTORY_SUFFIX)] + "$"
    elif "(?P<ps_d>" in source:
        return False  # directories only
    # pathspec leaves a few regexes unanchored ("**/*/**" becomes "/": any path with a
    # directory part); those are searched, as pathspec itself does.
    if not source.startswith("^"):
        return re.search(source, path) is not None
    return re.match(source, path) is not None


@st.composite
def trees(draw):
    paths = draw(st.lists(
        st.tuples(st.lists(st.sampled_from(DIRECTORY_NAMES), max_size=3), st.sampled_from(FILE_NAMES)),
        min_size=1, max_size=25))
    files = sorted({"/".join(directories + [name]) for directories, name in paths})
    # A path cannot be both a file and a directory.
    return [f for f in files if not any(other.startswith(f + "/") for other in files)]


@st.composite
def patterns(draw):
    if draw(st.integers(0, 9)) == 0:
        return draw(st.sampled_from(["\\#a", "\\!a", "a\\ ", "*", "*  ", "**", "/**"]))
    body = "/".join(draw(st.lists(st.sampled_from(SEGMENTS), min_size=1, max_size=4)))
    body = body.replace("[!]", "[!b]")  # a negated class must not meet "/" (see below)
    lead = draw(st.sampled_from(["", "", "/"]))
    tail = draw(st.sampled_from(["", "", "/", "  ", "\t"]))
    marker = draw(st.sampled_from(["", "", "", "!", "#"]))
    return marker + lead + body + tail


def regular_files(root):
    found = []
    for directory, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/"))
    return found


def selected_by_registry(root, pattern):
    text = f'version = 1\n[[namespaces]]\nnamespace = "n"\npatterns = [{json.dumps(pattern)}]\n'
    with open(os.path.join(root, REGISTRY), "w") as handle:
        handle.write(text)
    registry = NamespaceRegistry.from_file(os.path.join(root, REGISTRY))
    return sorted(os.path.relpath(b.path, registry.root) for b in registry.resolve_files(True))


def negated_class_meets_separator(pattern):
    # pathspec lets a negated class match "/"; gitignore (and the registry) never do.
    return "[!" in pattern and "/" in pattern.strip("/ \t")


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tree=trees(), pattern_list=st.lists(patterns(), min_size=1, max_size=8))
def test_selection_matches_pathspec(tree, pattern_list):
    with tempfile.TemporaryDirectory() as root:
        for path in tree:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            open(full, "w").close()
        for pattern in pattern_list:
            if negated_class_meets_separator(pattern):
                continue
            got = selected_by_registry(root, pattern)
            expected = sorted(path for path in regular_files(root) if oracle_selects(pattern, path))
            assert got == expected, f"pattern {pattern!r}"


@pytest.mark.parametrize("seed", range(3))
def test_selection_matches_pathspec_on_wide_trees(seed, tmp_path):
    import random

    rng = random.Random(seed)
    for _ in range(300):
        depth = rng.randint(0, 4)
        directories = [rng.choice(DIRECTORY_NAMES) + rng.choice(["", "1", "2"]) for _ in range(depth)]
        full = tmp_path.joinpath(*directories, rng.choice(FILE_NAMES) + rng.choice(["", "-1"]))
        if full.parent.exists() and not full.parent.is_dir() or full.is_dir():
            continue
        try:
            full.parent.mkdir(parents=True, exist_ok=True)
        except (FileExistsError, NotADirectoryError):
            continue
        full.touch()
    for _ in range(40):
        segments = [rng.choice(SEGMENTS).replace("[!]", "[ab]") for _ in range(rng.randint(1, 4))]
        pattern = rng.choice(["", "/"]) + "/".join(segments)
        expected = sorted(p for p in regular_files(tmp_path) if oracle_selects(pattern, p))
        assert selected_by_registry(str(tmp_path), pattern) == expected, pattern
