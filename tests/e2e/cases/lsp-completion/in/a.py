import os

os.pa