"""What the play's action plugins share: none sends files of its own or
changes anything on a host (so --check runs them too), and each reads the
play's variables templated, an empty one as unset."""
from ansible.plugins.action import ActionBase


class FleetAction(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True

    def _var(self, task_vars, name, default=''):
        value = task_vars.get(name)
        if value is None:
            return default
        value = self._templar.template(value)
        return default if value is None or value == '' else value
