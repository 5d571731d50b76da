# Settings of the client and of sites.
