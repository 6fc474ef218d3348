"""The table as a CSV file: RFC 4180 quoting, fields a spreadsheet would
take for formulas made text, and an earlier table's rows read back."""
import csv
import io
import re

# A spreadsheet takes a field that starts with one of these for a formula;
# a leading apostrophe makes it text and leaves it readable.
FORMULA_START = ('=', '+', '-', '@', '\t', '\r')
NUMBER = re.compile(r'-?[0-9]+\Z')


def marked(field):
    """Whether the field is written with an apostrophe in front: one a
    spreadsheet would take for a formula, or one that would read back as
    such a field with its apostrophe (so that reading back is exact)."""
    if field.startswith(FORMULA_START) and not NUMBER.match(field):
        return True
    return field.startswith("'") and marked(field[1:])


def neutralise(field):
    return "'" + field if marked(field) else field


def read_back(cell):
    """The field a cell was written from."""
    return cell[1:] if cell.startswith("'") and marked(cell[1:]) else cell


def csv_text(columns, rows):
    """RFC 4180 quoting (a line feed ends each record, as it always did): a field quoted when it holds a
    comma, a quote or a line break, its quotes doubled."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator='\n', quoting=csv.QUOTE_MINIMAL)
    writer.writerow(columns)
    for row in rows:
        writer.writerow([neutralise(row.get(column, '')) for column in columns])
    return out.getvalue()


def earlier_rows(path, inventory):
    """The rows of an earlier table by inventory name, each field as it was
    before it was written; none if there is no readable table."""
    try:
        with open(path, newline='') as earlier:
            records = list(csv.DictReader(earlier))
    except (OSError, UnicodeDecodeError, csv.Error):
        return {}
    names = set(inventory)
    rows = {}
    for record in records:
        host = read_back(record.get('host') or '')
        if host in names:
            rows[host] = {column: read_back(value or '') for column, value in record.items() if column}
    return rows
