"""Runs the tests' Python peer scripts for one test program, one after the
other in this one process, so that the libraries they use (pycollada, numpy,
ezdxf) are imported once rather than once a check.

Each request is a line of JSON on standard input:
    {"script": path, "args": [...], "cwd": folder, "module": name}
With "script", the script runs as its own program would, with those
arguments, in that folder. With "module" alone, the module is imported.
Each answer is a line "<exit code> <output bytes> <error bytes>", then the
script's standard output, then its standard error. End of input ends the
server.
"""

import contextlib
import importlib
import io
import json
import os
import runpy
import sys
import traceback


def capture(like):
    """A text stream as the real one would be, whose bytes can be taken."""
    return io.TextIOWrapper(io.BytesIO(), encoding=like.encoding, errors=like.errors)


def exit_code(code, err):
    if code is None:
        return 0
    if isinstance(code, int):
        return code
    print(code, file=err)
    return 1


def run(request, out, err):
    if "module" in request:
        try:
            importlib.import_module(request["module"])
            return 0
        except ImportError as error:
            print(error, file=err)
            return 1
    script = request["script"]
    saved_argv, saved_path0 = sys.argv, sys.path[0]
    sys.argv = [script] + list(request.get("args", []))
    # As `python3 script` has it: the script's own folder first on the path.
    sys.path[0] = os.path.dirname(os.path.abspath(script))
    try:
        os.chdir(request.get("cwd", "."))
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            runpy.run_path(script, run_name="__main__")
        return 0
    except SystemExit as end:
        return exit_code(end.code, err)
    except BaseException:
        traceback.print_exc(file=err)
        return 1
    finally:
        sys.argv, sys.path[0] = saved_argv, saved_path0


def main():
    answers = sys.stdout.buffer
    for line in sys.stdin.buffer:
        request = json.loads(line)
        out, err = capture(sys.stdout), capture(sys.stderr)
        code = run(request, out, err)
        texts = []
        for stream in (out, err):
            stream.flush()
            texts.append(stream.buffer.getvalue())
        answers.write(b"%d %d %d\n" % (code, len(texts[0]), len(texts[1])))
        answers.write(texts[0])
        answers.write(texts[1])
        answers.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
