import os

os.path