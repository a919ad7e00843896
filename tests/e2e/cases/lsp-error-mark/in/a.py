import os

print(os.sep)
print(undefined_name)
