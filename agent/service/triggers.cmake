# (filled by its group's sources and tests)
