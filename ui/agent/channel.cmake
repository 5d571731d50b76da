# (group file: its sources, libraries and tests)
