import os
print(undefined_zz)
