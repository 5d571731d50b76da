# Sources, libraries and tests of this group.
