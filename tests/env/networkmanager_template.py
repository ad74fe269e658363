"""NetworkManager served by python3-dbusmock for the tests: the stock template, extended.

Added to the stock 'networkmanager' template:
 - Settings.AddConnection2, and Settings.Connection.Update2 which replaces the settings
   (the stock Update merges them); a second connection with the same UUID is refused;
 - device-less activation of VPN connections: an active connection object with the
   Connection.Active and VPN.Connection interfaces that steps, one small timer step at a
   time, through VPN states prepare (1), need-auth (2), connect (3) and ip-config-get (4),
   then State activated (2) and right after it VPN state activated (5), in this order, as
   the real NetworkManager (1.42, strongSwan plugin) does. In need-auth it asks the
   registered secret agents for the "vpn" secrets like the real one: GetSecrets with flags
   user-requested (4) and no hints, and when no agent gives a "password", every agent once
   more with allow-interaction (5); then the activation fails (State 4, then VPN state 6,
   reason no-secrets). The password "wrong" fails like a refused log-in (reason
   login-failed; the real one says 0 with charon-nm, which reports a generic failure first);
 - DeactivateConnection of such a connection: State 3 (deactivating), then State 4
   (deactivated) and VPN state 7, then the object goes away; deleting the connection
   deactivates it the same way (reason connection-removed);
 - device-less activation of a "tun" connection (the kill switch's block): an active
   connection that is activated at once; deleting its connection removes it;
 - the flags of each AddConnection2 and Update2 (e.g. in-memory) kept per connection;
 - the AgentManager (Register, RegisterWithCapabilities, Unregister), which remembers
   each agent's bus name and forgets it when that name leaves the bus.
Mock controls on org.freedesktop.DBus.Mock at /org/freedesktop:
 GetLastVpnSecrets() -> a{ss}: the vpn secrets of the last request ({} when none came);
 GetSecretRequestFlags() -> au: the flags of every GetSecrets sent to an agent since Reset;
 GetSecretAgents() -> a{ss}: bus name -> identifier of the registered agents;
 GetSaveFlags(o) -> u: the flags of the connection's last AddConnection2 or Update2
   (AddConnection counts as to-disk, 1; AddConnectionUnsaved as in-memory, 2);
 StallVpnActivations(b): while true, VPN activations that got their secrets stop in VPN state
   connect (3) and stay activating, as when the real one waits for a VPN service that has
   already given up; they end only when deactivated. False (the default) lets new ones finish.
Reset removes every object without signals (clients start with a fresh NMClient); agent
registrations survive it, as they belong to clients that keep running.
"""
import dbus
import dbus.service
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates import networkmanager as _stock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403
from dbusmock.templates.networkmanager import (ACTIVE_CONNECTION_IFACE, CSETTINGS_IFACE, MANAGER_IFACE,
                                               MANAGER_OBJ, SETTINGS_IFACE, SETTINGS_OBJ)

VPN_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'
AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'
SECRET_AGENT_OBJ = '/org/freedesktop/NetworkManager/SecretAgent'
SECRET_AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'
STEP_MS = 20

# NMActiveConnectionState, NMVpnConnectionState and their reasons
ACTIVATING, ACTIVATED, DEACTIVATING, DEACTIVATED = 1, 2, 3, 4
PREPARE, NEED_AUTH, CONNECT, IP_CONFIG_GET, VPN_ACTIVATED, VPN_FAILED, VPN_DISCONNECTED = 1, 2, 3, 4, 5, 6, 7
REASON_NONE, REASON_USER_DISCONNECTED, REASON_NO_SECRETS, REASON_LOGIN_FAILED, REASON_CONNECTION_REMOVED = 1, 2, 9, 10, 11
# NMSecretAgentGetSecretsFlags of the two passes of the real NetworkManager
SECRETS_EXISTING, SECRETS_INTERACTIVE = 0x4, 0x5  # user-requested, and with allow-interaction

_main = None  # the main mock object (/org/freedesktop); it outlives Reset


class AgentManager(dbus.service.Object):
    '''org.freedesktop.NetworkManager.AgentManager; exported once, kept across Reset.'''

    def __init__(self, connection):
        super().__init__(connection, AGENT_MANAGER_OBJ)
        self.agents = {}  # bus name -> identifier, in order of registration
        self.methods = {}  # dbusmock's method lookup expects these two
        self.interface = AGENT_MANAGER_IFACE
        connection.add_signal_receiver(self._name_owner_changed, signal_name='NameOwnerChanged',
                                       dbus_interface='org.freedesktop.DBus', path='/org/freedesktop/DBus')

    def _name_owner_changed(self, name, _old, new):
        if not new:
            self.agents.pop(str(name), None)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
    def Register(self, identifier, sender=None):
        self.agents[str(sender)] = str(identifier)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='su', out_signature='', sender_keyword='sender')
    def RegisterWithCapabilities(self, identifier, _capabilities, sender=None):
        self.agents[str(sender)] = str(identifier)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='', out_signature='', sender_keyword='sender')
    def Unregister(self, sender=None):
        if self.agents.pop(str(sender), None) is None:
            raise dbus.exceptions.DBusException('Caller is not registered',
                                                name=AGENT_MANAGER_IFACE + '.NotRegistered')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a{ss}')
def GetLastVpnSecrets(_self):
    return dbus.Dictionary(_main.last_vpn_secrets, signature='ss')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='au')
def GetSecretRequestFlags(_self):
    return dbus.Array(_main.secret_request_flags, signature='u')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a{ss}')
def GetSecretAgents(_self):
    return dbus.Dictionary(_main.agent_manager.agents, signature='ss')


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='u')
def GetSaveFlags(_self, path):
    return dbus.UInt32(getattr(dbusmock.get_object(path), 'save_flags', 0))


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def StallVpnActivations(_self, stall):
    _main.stall_vpn_activations = bool(stall)


def _alive(ac, phase):
    return dbusmock.mockobject.objects.get(ac.path) is ac and ac.vpn_phase == phase


def _later(ac, phase, fn):
    def run():
        if _alive(ac, phase):
            fn()
        return False
    GLib.timeout_add(STEP_MS, run)


def _set_state(ac, state, reason):
    ac.UpdateProperties(ACTIVE_CONNECTION_IFACE, {'State': dbus.UInt32(state)})
    ac.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])


def _set_vpn_state(ac, state, reason):
    ac.UpdateProperties(VPN_IFACE, {'VpnState': dbus.UInt32(state)})
    ac.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])


def _vpn_actives():
    manager = dbusmock.get_object(MANAGER_OBJ)
    return [dbusmock.get_object(p) for p in manager.Get(MANAGER_IFACE, 'ActiveConnections')
            if hasattr(dbusmock.get_object(p), 'vpn_phase')]


def _remove_active(ac):
    manager = dbusmock.get_object(MANAGER_OBJ)
    actives = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    if ac.path in actives:
        actives.remove(dbus.ObjectPath(ac.path))
        manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', actives)
    ac.vpn_phase += 1
    manager.object_manager_emit_removed(ac.path)
    manager.RemoveObject(ac.path)


def _fail(ac, reason):
    ac.vpn_phase += 1
    _set_state(ac, DEACTIVATED, reason)
    _set_vpn_state(ac, VPN_FAILED, reason)
    _later(ac, ac.vpn_phase, lambda: _remove_active(ac))


def _activate_vpn(manager, conn_path):
    _main.active_counter += 1
    path = f'/org/freedesktop/NetworkManager/ActiveConnection/{_main.active_counter}'
    settings = dbusmock.get_object(conn_path).settings['connection']
    manager.AddObject(path, ACTIVE_CONNECTION_IFACE, {
        'Connection': dbus.ObjectPath(conn_path), 'SpecificObject': dbus.ObjectPath('/'),
        'Id': settings['id'], 'Uuid': settings['uuid'], 'Type': 'vpn', 'Vpn': True,
        'Devices': dbus.Array([], signature='o'), 'State': dbus.UInt32(ACTIVATING),
        'StateFlags': dbus.UInt32(0), 'Default': False, 'Default6': False,
        'Ip4Config': dbus.ObjectPath('/'), 'Ip6Config': dbus.ObjectPath('/'),
        'Dhcp4Config': dbus.ObjectPath('/'), 'Dhcp6Config': dbus.ObjectPath('/'),
        'Master': dbus.ObjectPath('/')}, [])
    ac = dbusmock.get_object(path)
    ac.AddProperties(VPN_IFACE, {'VpnState': dbus.UInt32(PREPARE), 'Banner': ''})
    ac.vpn_phase = 0
    ac.vpn_connection = conn_path
    manager.object_manager_emit_added(path)
    actives = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    actives.append(dbus.ObjectPath(path))
    manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', actives)
    _later(ac, 0, lambda: _need_auth(ac))
    return dbus.ObjectPath(path)


def _activate_tun(manager, conn_path):
    _main.active_counter += 1
    path = f'/org/freedesktop/NetworkManager/ActiveConnection/{_main.active_counter}'
    settings = dbusmock.get_object(conn_path).settings['connection']
    manager.AddObject(path, ACTIVE_CONNECTION_IFACE, {
        'Connection': dbus.ObjectPath(conn_path), 'SpecificObject': dbus.ObjectPath('/'),
        'Id': settings['id'], 'Uuid': settings['uuid'], 'Type': 'tun', 'Vpn': False,
        'Devices': dbus.Array([], signature='o'), 'State': dbus.UInt32(ACTIVATED),
        'StateFlags': dbus.UInt32(0), 'Default': False, 'Default6': False,
        'Ip4Config': dbus.ObjectPath('/'), 'Ip6Config': dbus.ObjectPath('/'),
        'Dhcp4Config': dbus.ObjectPath('/'), 'Dhcp6Config': dbus.ObjectPath('/'),
        'Master': dbus.ObjectPath('/')}, [])
    ac = dbusmock.get_object(path)
    ac.tun_connection = conn_path
    manager.object_manager_emit_added(path)
    actives = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    actives.append(dbus.ObjectPath(path))
    manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', actives)
    return dbus.ObjectPath(path)


def _remove_tun_actives(conn_path):
    manager = dbusmock.get_object(MANAGER_OBJ)
    for path in list(manager.Get(MANAGER_IFACE, 'ActiveConnections')):
        ac = dbusmock.get_object(path)
        if getattr(ac, 'tun_connection', None) == conn_path:
            _set_state(ac, DEACTIVATED, REASON_CONNECTION_REMOVED)
            actives = manager.Get(MANAGER_IFACE, 'ActiveConnections')
            actives.remove(dbus.ObjectPath(path))
            manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', actives)
            manager.object_manager_emit_removed(path)
            manager.RemoveObject(path)


def _need_auth(ac):
    phase = ac.vpn_phase
    _set_vpn_state(ac, NEED_AUTH, REASON_NONE)
    agents = list(_main.agent_manager.agents)
    settings = _stock.ConnectionGetSettings(dbusmock.get_object(ac.vpn_connection))
    passes = [SECRETS_EXISTING, SECRETS_INTERACTIVE]

    def ask(p, i):
        if i >= len(agents):
            if p + 1 < len(passes):
                ask(p + 1, 0)
            else:
                answered({})
            return
        if not _alive(ac, phase):
            return
        _main.secret_request_flags.append(passes[p])
        args = (settings, dbus.ObjectPath(ac.vpn_connection), 'vpn', dbus.Array([], signature='s'),
                dbus.UInt32(passes[p]))
        _main.connection.call_async(agents[i], SECRET_AGENT_OBJ, SECRET_AGENT_IFACE, 'GetSecrets',
                                    'a{sa{sv}}osasu', args, lambda secrets: got(p, i, secrets),
                                    lambda _error: ask(p, i + 1), timeout=10)

    def got(p, i, secrets):
        vpn = secrets.get('vpn', {}).get('secrets', {})
        if 'password' in vpn:
            answered({str(k): str(v) for k, v in vpn.items()})
        else:
            ask(p, i + 1)

    def answered(secrets):
        if not _alive(ac, phase):
            return
        _main.last_vpn_secrets = secrets
        if 'password' not in secrets:
            _fail(ac, REASON_NO_SECRETS)
            return
        _set_vpn_state(ac, CONNECT, REASON_NONE)
        if _main.stall_vpn_activations:
            return
        if secrets['password'] == 'wrong':
            _later(ac, phase, lambda: _fail(ac, REASON_LOGIN_FAILED))
        else:
            _later(ac, phase, lambda: _ip_config(ac))

    ask(0, 0)


def _ip_config(ac):
    _set_vpn_state(ac, IP_CONFIG_GET, REASON_NONE)

    def up():
        _set_state(ac, ACTIVATED, REASON_NONE)
        _set_vpn_state(ac, VPN_ACTIVATED, REASON_NONE)
    _later(ac, ac.vpn_phase, up)


def _deactivate_vpn(ac):
    ac.vpn_phase += 1
    _set_state(ac, DEACTIVATING, REASON_USER_DISCONNECTED)

    def down():
        _set_state(ac, DEACTIVATED, REASON_USER_DISCONNECTED)
        _set_vpn_state(ac, VPN_DISCONNECTED, REASON_USER_DISCONNECTED)
        _later(ac, ac.vpn_phase, lambda: _remove_active(ac))
    _later(ac, ac.vpn_phase, down)


def activate_connection(self, conn, dev, specific):
    if str(conn) not in dbusmock.mockobject.objects:
        raise dbus.exceptions.DBusException(f'Connection {conn} does not exist',
                                            name=MANAGER_IFACE + '.UnknownConnection')
    conn_type = dbusmock.get_object(conn).settings['connection']['type']
    if conn_type == 'vpn':
        return _activate_vpn(self, str(conn))
    if conn_type == 'tun':
        for path in self.Get(MANAGER_IFACE, 'ActiveConnections'):
            if getattr(dbusmock.get_object(path), 'tun_connection', None) == str(conn):
                return dbus.ObjectPath(path)
        return _activate_tun(self, str(conn))
    return _stock.activate_connection(self, conn, dev, specific)


def deactivate_connection(self, active_path):
    ac = dbusmock.mockobject.objects.get(str(active_path))
    if (active_path not in self.Get(MANAGER_IFACE, 'ActiveConnections')
            or ac.Get(ACTIVE_CONNECTION_IFACE, 'State') == DEACTIVATED):
        raise dbus.exceptions.DBusException('The connection was not active.',
                                            name=MANAGER_IFACE + '.ConnectionNotActive')
    if hasattr(ac, 'vpn_phase'):
        _deactivate_vpn(ac)
    else:
        _stock.deactivate_connection(self, active_path)


def _update2(conn, settings, flags, _args):
    conn.settings = settings
    conn.save_flags = int(flags)
    conn.EmitSignal(CSETTINGS_IFACE, 'Updated', '', [])
    return dbus.Dictionary({}, signature='sv')


def _delete(conn):
    for ac in _vpn_actives():
        if ac.vpn_connection == conn.connection_path:
            ac.vpn_phase += 1
            _set_state(ac, DEACTIVATING, REASON_CONNECTION_REMOVED)
            _set_state(ac, DEACTIVATED, REASON_CONNECTION_REMOVED)
            _set_vpn_state(ac, VPN_DISCONNECTED, REASON_CONNECTION_REMOVED)
            _remove_active(ac)
    _remove_tun_actives(conn.connection_path)
    _stock.ConnectionDelete(conn)


def _add_connection(settings_obj, settings, flags=1):
    new_uuid = settings.get('connection', {}).get('uuid')
    for path in settings_obj.ListConnections():
        if new_uuid is not None and dbusmock.get_object(path).settings['connection']['uuid'] == new_uuid:
            raise dbus.exceptions.DBusException(f'A connection with UUID {new_uuid} already exists',
                                                name=SETTINGS_IFACE + '.UuidExists')
    path = settings_obj.SettingsAddConnection(settings)
    conn = dbusmock.get_object(path)
    conn.AddMethod(CSETTINGS_IFACE, 'Update2', 'a{sa{sv}}ua{sv}', 'a{sv}', _update2)
    conn.ConnectionDelete = _delete
    conn.save_flags = int(flags)
    return dbus.ObjectPath(path)


def load(mock, parameters):
    global _main  # pylint: disable=global-statement
    _main = mock
    _stock.load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    manager.activate_connection = activate_connection
    manager.deactivate_connection = deactivate_connection
    settings = dbusmock.get_object(SETTINGS_OBJ)
    settings.AddMethods(SETTINGS_IFACE, [
        ('AddConnection', 'a{sa{sv}}', 'o', _add_connection),
        ('AddConnectionUnsaved', 'a{sa{sv}}', 'o', lambda obj, s: _add_connection(obj, s, 2)),
        ('AddConnection2', 'a{sa{sv}}ua{sv}', 'oa{sv}',
         lambda obj, s, flags, _args: (_add_connection(obj, s, flags), dbus.Dictionary({}, signature='sv'))),
    ])
    mock.last_vpn_secrets = {}
    mock.secret_request_flags = []
    mock.stall_vpn_activations = False
    if not hasattr(mock, 'agent_manager'):
        mock.agent_manager = AgentManager(mock.connection)
        mock.active_counter = 0
