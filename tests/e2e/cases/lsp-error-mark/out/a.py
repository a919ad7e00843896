import os

print(os.sep)
print(os.name)
