"""kiv_dsl on a Dask cluster: the two jobs that outgrow one machine.

- `replay`: decide every line of an authority request log again under a configuration,
  one AuthorityEnvironment per worker (sent once, as its pickled form), and report the
  count of each final decision and every line whose decision changed.
- `check_estate`: check many workspaces, one per folder, each on a worker, and gather
  their diagnostics.

Both take a `distributed.Client` (any cluster: `LocalCluster`, a scheduler address), or
none to run in the calling process. Dask and distributed are optional dependencies (the
`dask` extra); they are imported only when a client is made here.
"""

from kiv.distributed.cluster import connect
from kiv.distributed.estate import EstateResult, check_estate
from kiv.distributed.replay import LogError, ReplayResult, read_log, replay

__all__ = ["EstateResult", "LogError", "ReplayResult", "check_estate", "connect", "read_log", "replay"]
