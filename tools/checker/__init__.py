"""The checker of other versions of the three programs, tools/compare.py."""
