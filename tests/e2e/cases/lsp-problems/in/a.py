import os
print(missing)
