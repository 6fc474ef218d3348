"""A file replaced in one step: readers see the old table or the new one."""
import os
import tempfile


def write_atomically(path, text):
    """Writes beside the file under a dot name, then renames it over the
    file, with the mode a new file gets under the umask."""
    folder = os.path.dirname(path) or '.'
    handle, temporary = tempfile.mkstemp(dir=folder, prefix='.avx_report_fleet.')
    try:
        with os.fdopen(handle, 'w', newline='') as out:
            out.write(text)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
