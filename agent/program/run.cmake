# (filled by its group's sources, tests and programs)
