def total(items):
    result = 0
    for item in items:
        if item is not None:
            result += item
    return result


def names(people):
    return sorted({person["name"] for person in people if person.get("active")})


try:
    value = int(input("number: "))
except ValueError:
    value = 0
print(f"value is {value}")
