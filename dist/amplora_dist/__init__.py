"""amplora-dist: the amplora tool over many machines.

A song list is planned into chunks (album folders kept whole), each chunk is run by the tool
alone (`--files-from - -0 --jsonl -j 1`, with its own cache) on Dask or any batch engine, and
the chunks' records are merged in the list's order: the same bytes as one run of the tool.
"""
