"""Reaching a Dask cluster: a scheduler's address, or a local cluster of worker processes
started for the duration of a command."""

from __future__ import annotations

import contextlib
from collections.abc import Iterator
from typing import Any


class ClusterUnavailable(RuntimeError):
    """Dask is not installed, or the scheduler cannot be reached."""


def _distributed() -> Any:
    try:
        import distributed
    except ImportError:
        raise ClusterUnavailable("running on a cluster needs Dask: pip install 'kiv_dsl[dask]' "
                                 "(the packages dask and distributed)") from None
    return distributed


@contextlib.contextmanager
def connect(scheduler: str | None = None, workers: int | None = None,
            timeout: float = 30) -> Iterator[Any | None]:
    """A `distributed.Client` for the scheduler at `scheduler`, or for a local cluster of
    `workers` worker processes (one thread each) that ends with the block; None when
    neither is given (the work then runs in the calling process)."""
    if scheduler is None and workers is None:
        yield None
        return
    distributed = _distributed()
    if scheduler is not None:
        try:
            client = distributed.Client(scheduler, timeout=timeout)
        except (OSError, TimeoutError) as error:
            raise ClusterUnavailable(f"cannot reach the Dask scheduler at {scheduler}: {error}") from None
        with client:
            yield client
        return
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client
