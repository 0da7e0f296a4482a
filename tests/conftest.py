"""Shared fixtures: the test-only probe module that exposes the module frame; the
property-test profile."""

import importlib
import os
import sys

import pytest
from hypothesis import settings

# Under CI the property tests draw the same examples on every run, so a result can be
# reproduced from its log; local runs draw new examples each time.
settings.register_profile("ci", derandomize=True, database=None)
if os.environ.get("CI"):
    settings.load_profile("ci")

TOOLS_DIR = os.environ.get("KIV_TEST_TOOLS_DIR")
if TOOLS_DIR:
    sys.path.insert(0, os.path.abspath(TOOLS_DIR))


def tools_dir() -> str:
    if not TOOLS_DIR:
        pytest.skip("KIV_TEST_TOOLS_DIR is not set (run the suite through `make test`)")
    return os.path.abspath(TOOLS_DIR)


@pytest.fixture(scope="session")
def probe():
    tools_dir()
    return importlib.import_module("_kiv_frame_probe")
