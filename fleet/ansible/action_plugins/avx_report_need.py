# The need of the build an operator means to ship, known once on the
# controller before any host runs: avx_report_need as given, or what
# avx_report_need_binary needs, read with the controller's avx_explain.
# Every host is then asked with avx_explain --require (avx_report_run.py).
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from avx_report_fleet.action import FleetAction  # noqa: E402
from avx_report_fleet.build_need import NeedError, binary_need, given_need  # noqa: E402


class ActionModule(FleetAction):
    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        task_vars = task_vars or {}

        def var(name):
            return self._var(task_vars, name)

        given, binary = var('avx_report_need'), var('avx_report_need_binary')
        need = None
        try:
            if given and binary:
                raise NeedError('set avx_report_need or avx_report_need_binary, not both')
            if (given or binary) and not var('avx_explain_binary'):
                raise NeedError('a need is answered by avx_explain: set avx_explain_binary too')
            if given:
                need = given_need(given)
            elif binary:
                explain = var('avx_report_need_explain') or 'avx_explain'
                need = binary_need(explain, os.path.abspath(binary))
        except NeedError as problem:
            result.update(failed=True, msg=str(problem))
            return result
        result.update(changed=False, need=need)
        return result
