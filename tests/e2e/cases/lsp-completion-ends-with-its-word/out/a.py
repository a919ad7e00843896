import os
v = len(os.sep)
print(v)
