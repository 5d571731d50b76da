# Sources, registrations, libraries and tests of this group.
