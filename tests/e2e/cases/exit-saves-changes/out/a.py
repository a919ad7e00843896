# top
print(1)
