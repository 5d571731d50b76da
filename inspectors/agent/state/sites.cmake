# Sites and the site allow-list.
