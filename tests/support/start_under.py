#!/usr/bin/env python3
"""Replaces itself with a program, started the way a user's own setting can start it.

Usage: start_under.py [--terminal] [--descriptors N --limits SOFT:HARD] PROGRAM ARGS...

--terminal: the program leads a session whose controlling terminal is a new pseudo-terminal, as
when it is started from a shell in a terminal window; its standard streams stay as they are.
--descriptors N: the program inherits N more open descriptors, and then the descriptor limits
SOFT:HARD (SOFT below what it holds), as a parent that raised its own limit and used it leaves.
"""
import argparse
import fcntl
import os
import resource
import termios

parser = argparse.ArgumentParser()
parser.add_argument('--terminal', action='store_true')
parser.add_argument('--descriptors', type=int, default=0)
parser.add_argument('--limits', default=None)
parser.add_argument('program', nargs=argparse.REMAINDER)
options = parser.parse_args()
# Nothing but what is asked for: the program holds descriptors 3 and up as listed below.
os.closerange(3, resource.getrlimit(resource.RLIMIT_NOFILE)[0])

if options.terminal:
    controller, terminal = os.openpty()
    os.setsid()
    fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
    # The program holds the controlling side open, so the terminal lasts as long as it does.
    os.set_inheritable(controller, True)
    os.close(terminal)

if options.descriptors:
    soft, hard = (int(value) for value in options.limits.split(':'))
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for _ in range(options.descriptors):
        os.set_inheritable(os.open('/dev/null', os.O_RDONLY), True)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

os.execv(options.program[0], options.program)
