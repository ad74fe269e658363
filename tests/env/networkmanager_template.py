"""NetworkManager served by python3-dbusmock for the tests: the stock template, extended."""
from dbusmock.templates.networkmanager import *  # noqa: F401,F403
from dbusmock.templates import networkmanager as _stock


def load(mock, parameters):
    _stock.load(mock, parameters)
