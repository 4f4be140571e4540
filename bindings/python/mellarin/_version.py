"""The package's version, which the library it loads must report from kel_version()."""

__version__ = "0.1.0"
