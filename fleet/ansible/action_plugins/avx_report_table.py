# The fleet's table, made once on the controller from every host's answer:
# each host's answer becomes exactly one row, the CSV file is merged with
# the rows of hosts this run left out (--limit) and replaced in one step.
# The work is in ../avx_report_fleet/, a module for each job.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from avx_report_fleet.action import FleetAction  # noqa: E402
from avx_report_fleet.atomic_file import write_atomically  # noqa: E402
from avx_report_fleet.csv_table import csv_text, earlier_rows  # noqa: E402
from avx_report_fleet.rows import columns_for, has_whole_report, judge, kept_row  # noqa: E402
from avx_report_fleet.summary import aligned, summary_lines  # noqa: E402

# What the play shows of the table: the time and the need's evidence are
# the same for every host, the file has them.
NOT_SHOWN = ('taken', 'need_from')


class ActionModule(FleetAction):
    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        task_vars = task_vars or {}
        explain = bool(self._var(task_vars, 'avx_explain_binary'))
        need = (task_vars.get('avx_report_need_result') or {}).get('need')
        columns = columns_for(explain, need)
        hostvars = task_vars['hostvars']
        ran = list(task_vars['ansible_play_hosts_all'])
        inventory = list(task_vars['groups']['all'])
        path = os.path.abspath(self._var(task_vars, 'avx_report_csv', 'avx_report_fleet.csv'))

        fresh = {}
        for host in ran:
            registered = hostvars[host].get('avx_report_result') or {}
            fresh[host] = judge(host, registered.get('avx_report') or {}, explain, need)
        kept = {host: kept_row(row, need) for host, row in earlier_rows(path, inventory).items()
                if host not in fresh}
        rows = [fresh.get(host) or kept[host] for host in inventory if host in fresh or host in kept]
        write_atomically(path, csv_text(columns, rows))

        missing = ['%s (%s: %s)' % (row['host'], row['trial'], row['reason'])
                   for row in rows if row['host'] in fresh and not has_whole_report(row)]
        # A thousand reasons are for the CSV file; the play's message names
        # the first few.
        shown = missing[:20] + (['and %d more (the reason column)' % (len(missing) - 20)]
                                if len(missing) > 20 else [])
        result.update(changed=False, csv_path=path, missing=shown, missing_count=len(missing),
                      table=aligned([c for c in columns if c not in NOT_SHOWN], rows),
                      summary=summary_lines(rows, explain, len(kept), need))
        return result
